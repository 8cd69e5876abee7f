#include "session/log_import.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <regex>

#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "platform/atomic_file.hpp"

namespace velmora::session {
namespace {
using telemetry::HardwareSnapshot;

// Lines of a buffer without copying; the last one may lack its line break.
class Lines {
public:
    explicit Lines(std::string_view text) : _text(text) {}
    bool next(std::string_view& line) {
        if (_at >= _text.size()) return false;
        auto end = _text.find('\n', _at);
        if (end == std::string_view::npos) end = _text.size();
        line = _text.substr(_at, end - _at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        _at = end + 1;
        ++_number;
        return true;
    }
    long long number() const { return _number; }

private:
    std::string_view _text;
    std::size_t _at = 0;
    long long _number = 0;
};

// Splits on commas into `out` (views into `line`); no quoting: the columns we read are numbers.
void split_fields(std::string_view line, std::vector<std::string_view>& out) {
    out.clear();
    std::size_t start = 0;
    while (true) {
        auto comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            out.push_back(line.substr(start));
            return;
        }
        out.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

std::optional<double> number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string_view drop_bom(std::string_view s) {
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    return s;
}

std::optional<std::size_t> column(const std::vector<std::string>& names, std::initializer_list<const char*> wanted) {
    for (const char* w : wanted)
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == w) return i;
    return std::nullopt;
}

std::vector<std::string> header_names(std::string_view line) {
    std::vector<std::string_view> raw;
    split_fields(drop_bom(line), raw);
    std::vector<std::string> names;
    for (auto r : raw) names.push_back(common::lower(common::trim(r)));
    return names;
}

// Cuts a stream of frames into polls on a fixed grid, as the collector would
// have seen them: each poll holds the frames that ended in its window, its
// timestamp is the window's end, its frame time the mean and its FPS 1000 ÷ that.
class PollBuilder {
public:
    PollBuilder(double origin, std::string game, std::optional<long long> pid, telemetry::FpsSource source)
        : _origin(origin), _game(std::move(game)), _pid(pid), _source(source) {}

    // The poll the frame ending at `end_s` (s after the origin) belongs to, or
    // null for a frame no real log has: one that ends more than a plausible
    // frame's time after the one before, or past the longest session we take.
    // Each empty window in between becomes a poll, so an unbounded jump (a
    // damaged or forged log) would otherwise fill the memory with empty polls.
    HardwareSnapshot* frame(double end_s, double ms) {
        const double windows = std::floor(std::max(0.0, end_s) / IMPORT_POLL_STEP_S);
        if (!std::isfinite(windows) || windows > MAX_IMPORT_SPAN_S / IMPORT_POLL_STEP_S) return nullptr;
        if (_open && (windows - static_cast<double>(_k)) * IMPORT_POLL_STEP_S > MAX_FRAME_GAP_S) return nullptr;
        const auto k = static_cast<long long>(windows);
        if (!_open || k != _k) {
            if (_open) _close();
            // Windows with no frame at all are polls without a frame rate.
            for (long long gap = _open ? _k + 1 : k; gap < k; ++gap) _polls.push_back(_blank(gap));
            _current = _blank(k);
            _k = k;
            _open = true;
        }
        _current.frame_times_ms.push_back(ms);
        return &_current;
    }
    std::vector<HardwareSnapshot> finish() {
        if (_open) _close();
        _open = false;
        return std::move(_polls);
    }

private:
    HardwareSnapshot _blank(long long k) const {
        HardwareSnapshot s;
        s.timestamp = _origin + static_cast<double>(k + 1) * IMPORT_POLL_STEP_S;
        s.process_name = _game;
        s.process_pid = _pid;
        s.status = telemetry::ConnectionStatus::FPS_OFFLINE;
        s.top_processes = "";
        s.network_target = "";
        return s;
    }
    void _close() {
        double sum = 0;
        for (double v : _current.frame_times_ms) sum += v;
        if (!_current.frame_times_ms.empty() && sum > 0) {
            const double mean = sum / static_cast<double>(_current.frame_times_ms.size());
            _current.frametime_ms = mean;
            _current.fps = 1000.0 / mean;
            _current.fps_ok = true;
            _current.fps_source = _source;
            _current.status = telemetry::ConnectionStatus::CONNECTED;
        }
        _polls.push_back(std::move(_current));
        _current = HardwareSnapshot{};
    }
    double _origin;
    std::string _game;
    std::optional<long long> _pid;
    telemetry::FpsSource _source;
    std::vector<HardwareSnapshot> _polls;
    HardwareSnapshot _current;
    long long _k = 0;
    bool _open = false;
};

void note_skip(LoadResult& r, long long line) {
    ++r.skipped_rows;
    if (r.skipped_lines.size() < MAX_LISTED_LINES) r.skipped_lines.push_back(line);
}

LoadResult failed(LoadError e) {
    LoadResult r;
    r.error = e;
    return r;
}

// "vkcube_2026-12-30_02-02-35.csv": the game and the local start time.
std::pair<std::string, double> mangohud_name(std::string_view file_name) {
    const std::string stem = std::filesystem::path(std::string(file_name)).stem().string();
    static const std::regex dated(R"(^(.*)_(\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})-(\d{2})$)");
    std::smatch m;
    if (!std::regex_match(stem, m, dated)) return {stem, 0.0};
    std::tm tm{};
    tm.tm_year = std::stoi(m[2]) - 1900;
    tm.tm_mon = std::stoi(m[3]) - 1;
    tm.tm_mday = std::stoi(m[4]);
    tm.tm_hour = std::stoi(m[5]);
    tm.tm_min = std::stoi(m[6]);
    tm.tm_sec = std::stoi(m[7]);
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return {m[1].str(), t == static_cast<std::time_t>(-1) ? 0.0 : static_cast<double>(t)};
}

// MangoHud writes 0 where a sensor is missing; a 0 °C, 0 MHz or 0 W reading is that.
std::optional<double> reading(std::string_view field, bool zero_is_absent, double scale = 1.0) {
    auto v = number(field);
    if (!v || (zero_is_absent && *v == 0.0)) return std::nullopt;
    return *v * scale;
}

}  // namespace

const char* message_key(LoadError e) {
    switch (e) {
        case LoadError::NONE:
            return "";
        case LoadError::UNREADABLE:
            return "session_file_unreadable";
        case LoadError::NOT_A_LOG:
            return "session_file_not_a_log";
        case LoadError::NO_FRAMES:
            return "session_file_no_frames";
    }
    return "";
}

LoadResult import_mangohud(std::string_view text, std::string_view file_name) {
    Lines lines(drop_bom(text));
    std::string_view line;
    std::vector<std::string> names;
    // Two lines of system information, then the column names.
    for (int i = 0; i < 3; ++i)
        if (!lines.next(line)) return failed(LoadError::NOT_A_LOG);
    names = header_names(line);
    const auto c_ft = column(names, {"frametime"});
    const auto c_elapsed = column(names, {"elapsed"});
    if (!column(names, {"fps"}) || !c_ft || !c_elapsed) return failed(LoadError::NOT_A_LOG);
    const auto c_cpu_load = column(names, {"cpu_load"});
    const auto c_gpu_load = column(names, {"gpu_load"});
    const auto c_cpu_temp = column(names, {"cpu_temp"});
    const auto c_gpu_temp = column(names, {"gpu_temp"});
    const auto c_gpu_clock = column(names, {"gpu_core_clock"});
    const auto c_cpu_clock = column(names, {"cpu_mhz"});
    const auto c_vram = column(names, {"gpu_vram_used"});
    const auto c_gpu_power = column(names, {"gpu_power"});
    const auto c_cpu_power = column(names, {"cpu_power"});
    const auto c_ram = column(names, {"ram_used"});

    auto [game, started] = mangohud_name(file_name);
    LoadResult r;
    PollBuilder polls(started, game, std::nullopt, telemetry::FpsSource::NONE);
    std::vector<std::string_view> f;
    f.reserve(names.size() + 1);
    std::optional<double> origin_ns;
    double last_end = -1.0;
    while (lines.next(line)) {
        if (line.empty()) continue;
        split_fields(line, f);
        if (f.size() != names.size()) {
            note_skip(r, lines.number());
            continue;
        }
        const auto ft_us = number(f[*c_ft]);
        const auto elapsed_ns = number(f[*c_elapsed]);
        if (!ft_us || *ft_us <= 0 || !elapsed_ns) {
            note_skip(r, lines.number());
            continue;
        }
        if (!origin_ns) origin_ns = 0.0;  // elapsed counts from the start of logging
        const double end_s = (*elapsed_ns - *origin_ns) / 1e9;
        if (end_s < last_end) {
            note_skip(r, lines.number());
            continue;
        }
        HardwareSnapshot* frame = polls.frame(end_s, *ft_us / 1000.0);
        if (!frame) {
            note_skip(r, lines.number());
            continue;
        }
        last_end = end_s;
        HardwareSnapshot& p = *frame;
        // The last row of a window gives the poll's sensor values.
        auto set = [&](const std::optional<std::size_t>& c, std::optional<double> HardwareSnapshot::*field,
                       bool zero_absent, double scale = 1.0) {
            if (c) p.*field = reading(f[*c], zero_absent, scale);
        };
        set(c_cpu_load, &HardwareSnapshot::cpu_load_pct, false);
        set(c_gpu_load, &HardwareSnapshot::gpu_load_pct, false);
        set(c_cpu_temp, &HardwareSnapshot::cpu_temp_c, true);
        set(c_gpu_temp, &HardwareSnapshot::gpu_temp_c, true);
        set(c_gpu_clock, &HardwareSnapshot::gpu_core_clock_mhz, true);
        set(c_cpu_clock, &HardwareSnapshot::cpu_clock_mhz, true);
        set(c_vram, &HardwareSnapshot::vram_used_mb, true, 1024.0);  // GiB in the log
        set(c_gpu_power, &HardwareSnapshot::gpu_power_w, true);
        set(c_cpu_power, &HardwareSnapshot::cpu_power_w, true);
        set(c_ram, &HardwareSnapshot::ram_used_mb, true, 1024.0);  // GiB in the log
    }
    Session s;
    s.header.game = game;
    s.header.started_at = started;
    s.header.source = "mangohud";
    s.header.per_frame = true;
    s.polls = polls.finish();
    if (s.polls.empty()) {
        r.error = LoadError::NO_FRAMES;
        return r;
    }
    s.ended_at = s.polls.back().timestamp;
    r.session = std::move(s);
    return r;
}

LoadResult import_presentmon(std::string_view text) {
    Lines lines(drop_bom(text));
    std::string_view line;
    if (!lines.next(line)) return failed(LoadError::NOT_A_LOG);
    const auto names = header_names(line);
    const auto c_ms = column(names, {"msbetweenpresents", "ms_between_presents", "frametime"});
    const auto c_app = column(names, {"application", "process"});
    if (!c_ms || !c_app) return failed(LoadError::NOT_A_LOG);
    const auto c_pid = column(names, {"processid", "process_id", "pid"});
    const auto c_time = column(names, {"timeinseconds"});

    struct Row {
        std::size_t who;
        double t;   // s; absent column: -1
        double ms;  // ms
    };
    LoadResult r;
    std::vector<Row> rows;
    std::vector<std::pair<std::string, std::optional<long long>>> who;
    std::map<std::pair<std::string, std::optional<long long>>, std::size_t> index;
    std::vector<std::string_view> f;
    while (lines.next(line)) {
        if (line.empty()) continue;
        split_fields(line, f);
        if (f.size() != names.size()) {
            note_skip(r, lines.number());
            continue;
        }
        const auto ms = number(f[*c_ms]);
        const auto t = c_time ? number(f[*c_time]) : std::optional<double>(-1.0);
        if (!ms || *ms <= 0 || !t) {
            note_skip(r, lines.number());
            continue;
        }
        std::optional<long long> pid;
        if (c_pid)
            if (auto v = number(f[*c_pid])) pid = static_cast<long long>(*v);
        auto key = std::make_pair(common::trim(f[*c_app]), pid);
        auto [it, fresh] = index.emplace(key, who.size());
        if (fresh) who.push_back(key);
        rows.push_back({it->second, *t, *ms});
    }
    if (rows.empty()) {
        r.error = LoadError::NO_FRAMES;
        return r;
    }
    std::vector<long long> counts(who.size(), 0);
    for (const auto& row : rows) counts[row.who]++;
    std::size_t best = 0;
    for (std::size_t i = 0; i < who.size(); ++i) {
        const bool compositor = common::lower(who[i].first) == "dwm.exe";
        const bool best_compositor = common::lower(who[best].first) == "dwm.exe";
        if ((best_compositor && !compositor) || (compositor == best_compositor && counts[i] > counts[best])) best = i;
    }
    PollBuilder polls(0.0, who[best].first, who[best].second, telemetry::FpsSource::PRESENTMON);
    double cumulative = 0;
    std::optional<double> origin;
    for (const auto& row : rows) {
        if (row.who != best) continue;
        cumulative += row.ms / 1000.0;
        double end_s = cumulative;
        if (c_time) {
            if (!origin) origin = row.t - row.ms / 1000.0;
            end_s = row.t - *origin;
        }
        if (!polls.frame(end_s, row.ms)) ++r.skipped_rows;  // its line is no longer known here
    }
    Session s;
    s.header.game = who[best].first;
    s.header.source = "presentmon";
    s.header.per_frame = true;
    s.polls = polls.finish();
    s.ended_at = s.polls.empty() ? 0.0 : s.polls.back().timestamp;
    r.session = std::move(s);
    return r;
}

LoadResult load_session_file(const std::filesystem::path& file) {
    auto data = platform::read_file(file);
    if (!data) return failed(LoadError::UNREADABLE);
    const std::string_view text(*data);
    if (text.substr(0, SESSION_MAGIC.size()) == SESSION_MAGIC) {
        auto read = parse_session(text);
        if (!read.session) return failed(LoadError::NOT_A_LOG);
        LoadResult r;
        r.session = std::move(read.session);
        r.dropped_bytes = read.dropped_bytes;
        return r;
    }
    Lines lines(drop_bom(text));
    std::string_view first;
    lines.next(first);
    const auto names = header_names(first);
    if (column(names, {"os"}) && column(names, {"cpu"})) return import_mangohud(text, file.filename().string());
    // A MangoHud log cut to its rows still names fps, frametime and elapsed.
    if (column(names, {"fps"}) && column(names, {"frametime"}) && column(names, {"elapsed"}))
        return failed(LoadError::NOT_A_LOG);
    return import_presentmon(text);
}

std::string skipped_rows_message(const LoadResult& r, std::string_view lang) {
    if (r.skipped_rows == 0) return "";
    std::vector<std::string> nums;
    for (long long n : r.skipped_lines) nums.push_back(std::to_string(n));
    std::string lines_text = common::join(nums, ", ");
    if (r.skipped_rows > static_cast<long long>(r.skipped_lines.size())) lines_text += ", …";
    return common::substitute(i18n::t(lang, "session_rows_skipped"),
                              {{"count", std::to_string(r.skipped_rows)}, {"lines", lines_text}});
}

}  // namespace velmora::session
