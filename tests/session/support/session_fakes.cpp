#include "session_fakes.hpp"

#include <algorithm>
#include <stdexcept>

namespace velmora::test {

void ManualScheduler::call_later(int delay_ms, std::function<void()> fn) {
    std::lock_guard<std::mutex> g(_mutex);
    _timers.push_back({_now + std::max(0, delay_ms), _seq++, std::move(fn)});
}

void ManualScheduler::post(std::function<void()> fn) { call_later(0, std::move(fn)); }

void ManualScheduler::advance(int ms) {
    const long long target = _now + ms;
    for (;;) {
        Timer next;
        {
            std::lock_guard<std::mutex> g(_mutex);
            auto it = std::min_element(_timers.begin(), _timers.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
            if (it == _timers.end() || it->due > target) break;
            next = std::move(*it);
            _timers.erase(it);
        }
        _clock.advance(static_cast<double>(next.due - _now) / 1000.0);
        _now = next.due;
        next.fn();
    }
    _clock.advance(static_cast<double>(target - _now) / 1000.0);
    _now = target;
}

std::size_t ManualScheduler::pending() const {
    std::lock_guard<std::mutex> g(_mutex);
    return _timers.size();
}

ai::AiAnswer FakeAi::generate_auto(const std::string& prompt, const ai::AutoRequest&) {
    ai::AiAnswer answer;
    {
        std::lock_guard<std::mutex> g(_mutex);
        prompts.push_back(prompt);
        answer = answers.at(std::min(_calls, answers.size() - 1));
        ++_calls;
    }
    if (answer.first == "!throw") throw std::runtime_error("service exploded");
    return answer;
}

void HeldThreads::start(const std::string& name, std::function<void()> fn) {
    _jobs.emplace_back(name, std::move(fn));
    _done.push_back(false);
}

void HeldThreads::run(std::size_t i) {
    if (_done.at(i)) throw std::logic_error("job already ran");
    _done[i] = true;
    _jobs[i].second();
}

void HeldThreads::run_all() {
    for (std::size_t i = 0; i < _jobs.size(); ++i)
        if (!_done[i]) run(i);
}

config::ConfigLocations AppRig::locations() const {
    config::ConfigLocations where;
    where.user_dir = dir.path() / "user";
    where.install_dir = dir.path() / "install";
    where.env = [](std::string_view) { return std::optional<std::string>(); };
    return where;
}

void AppRig::write_config(const config::Config& cfg) const { write_file(locations().config_file(), cfg.dump(2)); }

config::Config AppRig::saved_config() const { return config::Config::parse(read_text(locations().config_file())); }

session::SessionServices AppRig::services() {
    session::SessionServices s;
    const auto where = locations();
    s.save_settings = [this, where](config::Settings& settings) {
        ++saves;
        if (save_override)
            save_override(settings);
        else
            config::save_settings(settings, where);
    };
    s.history_file = where.user_dir / "analysis_history.json";
    s.sessions_folder = where.user_dir / "sessions";
    s.make_collector = [this](int interval_ms, bool, bool) {
        auto c = std::make_unique<FakeCollector>(collector_counts);
        collector_counts->interval_ms = interval_ms;
        collector = c.get();
        return c;
    };
    s.make_ai = [this](const ai::AiSettings& settings) {
        ai_settings.push_back(settings);
        return std::static_pointer_cast<session::AiPort>(ai);
    };
    s.internet_available = [this] { return internet; };
    s.is_admin = [this] { return admin; };
    s.request_admin = [this] {
        ++admin_requests;
        return admin_granted;
    };
    s.elevation_exists = [this] { return elevation_exists; };
    s.data_folder_problem = [this] { return data_folder_problem; };
    s.ensure_rtss_running = [this] {
        if (rtss_state == "!throw") throw std::runtime_error("registry gone");
        return rtss_state;
    };
    s.launch_rtss = [this] { return rtss_launch_ok; };
    s.is_rtss_installed = [this] { return rtss_installed; };
    s.frames_from_rtss = frames_from_rtss;
    s.probe_installed = [this] { return probe_installed; };
    s.fetch_latest = [this](const std::string& url) {
        if (!fetch) throw update::UpdateCheckError("no manifest in this test");
        return fetch(url);
    };
    s.launcher = std::shared_ptr<session::Launcher>(&threads, [](session::Launcher*) {});
    s.scheduler = scheduler;
    s.clock = &clock;
    s.keys_session_only = [this] { return keys_session_only; };
    s.own_executable_name = "velmora";
    return s;
}

telemetry::HardwareSnapshot game_snapshot(double timestamp, double fps, double frametime_ms,
                                          std::optional<double> cpu_temp) {
    telemetry::HardwareSnapshot s;
    s.timestamp = timestamp;
    s.status = telemetry::ConnectionStatus::CONNECTED;
    s.fps_ok = true;
    s.sensors_ok = true;
    s.fps_source = telemetry::FpsSource::RTSS;
    s.fps = fps;
    s.frametime_ms = frametime_ms;
    s.cpu_temp_c = cpu_temp;
    s.process_name = "eldenring.exe";
    return s;
}

}  // namespace velmora::test
