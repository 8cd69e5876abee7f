#include "telemetry/presentmon_reader.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "telemetry/foreground.hpp"
#include "common/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/thread_name.hpp"
#include "platform/elevation.hpp"
#include "platform/executable_path.hpp"
#include "platform/child_process.hpp"
#include "platform/os.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {
namespace {

constexpr std::size_t MAX_LINE = 16 * 1024;          // bytes; PresentMon lines are under 1 KiB
constexpr std::size_t MAX_PENDING_FRAMES = 1 << 16;  // frame intervals kept between two reads (over 1 min at 1000 fps)

std::optional<double> parse_number(std::string_view text) {
    std::string s = common::trim(text);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool name_matches(const std::string& name, std::string_view prefix) {
    std::string_view suffix = ".exe";
    if (name.size() < prefix.size() + suffix.size()) return false;
    if (platform::file_names_ignore_case()) {
        std::string n = common::lower(name);
        return common::starts_with(n, common::lower(prefix)) && common::ends_with(n, suffix);
    }
    return common::starts_with(name, prefix) && common::ends_with(name, suffix);
}

}  // namespace

std::optional<std::vector<std::string>> parse_csv_record(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted) return std::nullopt;
    fields.push_back(std::move(field));
    return fields;
}

PresentMonColumns parse_presentmon_header(std::string_view line) {
    PresentMonColumns cols;
    std::string_view text = line;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    auto fields = parse_csv_record(common::trim(text));
    if (!fields) return cols;
    for (std::size_t i = 0; i < fields->size(); ++i) {
        std::string name = common::lower(common::trim((*fields)[i]));
        if (name == "msbetweenpresents" || name == "ms_between_presents") cols.interval = i;
        if (name == "application" || name == "process") cols.application = i;
        if (name == "processid" || name == "process_id" || name == "pid") cols.pid = i;
    }
    return cols;
}

std::optional<PresentMonMetrics> parse_presentmon_line(std::string_view line, const PresentMonColumns& cols,
                                                       std::optional<long long> target_pid) {
    auto fields = parse_csv_record(common::trim(line));
    if (!fields || !cols.interval || *cols.interval >= fields->size()) return std::nullopt;
    auto interval = parse_number((*fields)[*cols.interval]);  // ms
    if (!interval || *interval <= 0.0) return std::nullopt;
    PresentMonMetrics m;
    m.fps = 1000.0 / *interval;
    m.frametime_ms = *interval;
    if (cols.application && *cols.application < fields->size()) {
        std::string app = common::trim((*fields)[*cols.application]);
        if (!app.empty()) m.process_name = app;
    }
    m.process_pid = target_pid;
    if (cols.pid && *cols.pid < fields->size()) {
        auto pid = parse_number((*fields)[*cols.pid]);
        if (pid && std::fabs(*pid) < 9.0e18) m.process_pid = static_cast<long long>(*pid);
    }
    return m;
}

std::optional<std::filesystem::path> find_presentmon_exe(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
        if (names.size() >= 4096) break;
    }
    std::sort(names.begin(), names.end());
    for (std::string_view prefix : {"PresentMon", "presentmon"}) {
        for (const auto& name : names) {
            if (!name_matches(name, prefix)) continue;
            std::string low = common::lower(name);
            if (common::contains(low, "capture") || common::contains(low, "installer")) continue;
            return folder / name;
        }
    }
    return std::nullopt;
}

std::vector<std::string> presentmon_command(const std::filesystem::path& exe, long long pid) {
    return {exe.string(),      "--process_id", std::to_string(pid),
            "--output_stdout", "--v1_metrics", "--stop_existing_session"};
}

std::filesystem::path default_presentmon_dir() { return platform::executable_dir() / "vendor" / "presentmon"; }

struct PresentMonReader::State {
    std::optional<std::filesystem::path> exe;
    std::function<bool()> is_admin;
    std::function<std::optional<long long>()> foreground_pid;
    long long own_pid = 0;
    std::atomic<bool> running{false};

    mutable std::mutex lock;
    PresentMonMetrics latest;  // guarded by lock
    // ms, the frame intervals not yet handed to read(), guarded by lock.
    // Bounded: a reader that stops asking loses the oldest ones' successors.
    std::vector<double> pending_frame_times;
    std::shared_ptr<platform::ChildProcess> child;  // the current child, guarded by lock
    std::string last_error;                         // guarded by lock
    std::optional<long long> target;                // pid the child measures, guarded by lock
    double latest_at = 0.0;                         // monotonic s when `latest` arrived, guarded by lock
    const common::Clock* clock = nullptr;

    bool available() const { return exe && platform::is_file(*exe); }
    bool elevated() const {
        try {
            return is_admin && is_admin();
        } catch (...) {
            common::log_caught("presentmon_reader default_presentmon_dir");
            return false;
        }
    }

    // Forget the child first, so its reader stops at its next line, then end it.
    void stop_child() {
        std::shared_ptr<platform::ChildProcess> old;
        {
            std::lock_guard<std::mutex> g(lock);
            old = std::move(child);
            child.reset();
        }
        if (!old) return;
        try {
            old->terminate(2.0);
        } catch (...) {
            common::log_caught("presentmon_reader default_presentmon_dir");
        }
    }

    bool is_current(const platform::ChildProcess* c) const {
        std::lock_guard<std::mutex> g(lock);
        return child.get() == c;
    }

    void record_error(std::string text) {
        std::lock_guard<std::mutex> g(lock);
        last_error = std::move(text);
    }

    static void read_output(const std::shared_ptr<State>& self, const std::shared_ptr<platform::ChildProcess>& c,
                            long long target_pid) {
        platform::set_current_thread_name("pm-stdout");
        try {
            std::optional<PresentMonColumns> columns;
            while (auto raw = c->read_line(MAX_LINE)) {
                if (!self->running || !self->is_current(c.get())) break;
                std::string line = common::trim(common::repair_utf8(*raw));
                if (line.empty()) continue;
                if (!columns) {
                    columns = parse_presentmon_header(line);
                    continue;
                }
                auto m = parse_presentmon_line(line, *columns, target_pid);
                if (!m) continue;
                const double now = self->clock->monotonic();
                std::lock_guard<std::mutex> g(self->lock);
                if (m->frametime_ms && self->pending_frame_times.size() < MAX_PENDING_FRAMES)
                    self->pending_frame_times.push_back(*m->frametime_ms);
                self->latest = std::move(*m);
                self->latest_at = now;
            }
        } catch (const std::exception& e) {
            self->record_error(e.what());
        } catch (...) {
            common::log_caught("presentmon_reader default_presentmon_dir");
            self->record_error("unknown error while reading PresentMon output");
        }
    }

    static void restart_for(const std::shared_ptr<State>& self, long long pid) {
        self->stop_child();
        {
            std::lock_guard<std::mutex> g(self->lock);
            self->target = pid;
        }
        std::string error;
        std::unique_ptr<platform::ChildProcess> spawned;
        try {
            spawned = platform::ChildProcess::spawn(presentmon_command(*self->exe, pid), &error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!spawned) {
            self->record_error(error.empty() ? "PresentMon could not be started" : error);
            return;
        }
        std::shared_ptr<platform::ChildProcess> c(std::move(spawned));
        {
            std::lock_guard<std::mutex> g(self->lock);
            self->child = c;
            self->last_error.clear();
        }
        try {
            // Owns the state and the child, so it may outlive the reader safely.
            std::thread(read_output, self, c, pid).detach();
        } catch (const std::exception& e) {
            self->record_error(e.what());
            self->stop_child();
            return;
        }
        if (!self->running) self->stop_child();  // stopped while we were starting it
    }

    static double watch_step(const std::shared_ptr<State>& self) {
        if (!self->available() || !self->elevated()) return 1.0;
        std::optional<long long> fg;
        try {
            fg = self->foreground_pid ? self->foreground_pid() : std::nullopt;
        } catch (...) {
            common::log_caught("presentmon_reader default_presentmon_dir");
            fg.reset();
        }
        if (fg && *fg == self->own_pid) return 0.5;  // our own window: keep measuring the game
        std::optional<long long> target;
        bool has_child = false;
        {
            std::lock_guard<std::mutex> g(self->lock);
            target = self->target;
            has_child = self->child != nullptr;
        }
        if (fg && *fg != 0) {
            if (fg != target) restart_for(self, *fg);
        } else if (has_child) {
            self->stop_child();
            std::lock_guard<std::mutex> g(self->lock);
            self->target.reset();
        }
        return 0.5;
    }
};

PresentMonReader::PresentMonReader(PresentMonOptions options) : _state(std::make_shared<State>()) {
    _state->exe = telemetry::find_presentmon_exe(options.folder ? *options.folder : default_presentmon_dir());
    _state->is_admin = options.is_admin ? std::move(options.is_admin) : std::function<bool()>(platform::is_admin);
    _state->foreground_pid = options.foreground_pid
                                 ? std::move(options.foreground_pid)
                                 : std::function<std::optional<long long>()>([] { return get_foreground_pid(); });
    _state->own_pid = options.own_pid ? *options.own_pid : platform::current_pid();
    _state->clock = options.clock ? options.clock : &common::system_clock();
    _worker.use_clock(*_state->clock);  // the watch pauses run on the same clock as the frame ages
}

std::uint64_t PresentMonReader::watch_steps() const { return _worker.steps(); }

bool PresentMonReader::wait_for_watch_steps(std::uint64_t n, std::chrono::milliseconds limit) const {
    return _worker.wait_for_steps(n, limit);
}

PresentMonReader::~PresentMonReader() { stop(); }

const std::optional<std::filesystem::path>& PresentMonReader::find_presentmon_exe() const { return _state->exe; }

bool PresentMonReader::available() { return _state->available(); }

void PresentMonReader::start() {
    if (_worker.running()) return;
    _state->running = true;
    _worker.start("pm-watch", [state = _state] { return State::watch_step(state); });
}

void PresentMonReader::stop() {
    _state->running = false;
    _state->stop_child();
    _worker.stop(2.0);
    _state->stop_child();
    // A later start measures the foreground process afresh, even when it is
    // still the same one (the collector stops PresentMon whenever RTSS
    // delivers and starts it again when RTSS stops).
    std::lock_guard<std::mutex> g(_state->lock);
    _state->target.reset();
}

std::optional<PresentMonMetrics> PresentMonReader::read() {
    if (!_state->available() || !_state->elevated()) return std::nullopt;
    const double now = _state->clock->monotonic();
    std::lock_guard<std::mutex> g(_state->lock);
    const auto& m = _state->latest;
    const bool stale = now - _state->latest_at > PRESENTMON_FRAME_MAX_AGE_SEC;
    if ((!m.fps && !m.frametime_ms) || stale) {
        // Intervals that old belong to a game that has stopped presenting.
        if (stale) _state->pending_frame_times.clear();
        PresentMonMetrics only;
        only.process_name = m.process_name;
        only.process_pid = m.process_pid;
        return only;
    }
    PresentMonMetrics out = m;
    out.frame_times_ms.swap(_state->pending_frame_times);
    return out;
}

std::string PresentMonReader::last_error() const {
    std::lock_guard<std::mutex> g(_state->lock);
    return _state->last_error;
}

}  // namespace velmora::telemetry
