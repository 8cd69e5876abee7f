#pragma once
// Fakes for the session's tests (and the window's): a collector that delivers
// snapshots on demand, an AI client with scripted answers, a scheduler whose
// time moves only when told (and moves a ManualClock with it), and a launcher
// that keeps each job until the test runs it. Plain C++: no Qt.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "config/settings.hpp"
#include "session/controller.hpp"
#include "support/test_support.hpp"

namespace velmora::test {

class ManualScheduler final : public session::Scheduler {
public:
    explicit ManualScheduler(common::ManualClock& clock) : _clock(clock) {}
    void call_later(int delay_ms, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    // Moves time forward by `ms`, running every timer that falls due, in order.
    void advance(int ms);
    std::size_t pending() const;
    long long now_ms() const { return _now; }

private:
    struct Timer {
        long long due;
        long long seq;
        std::function<void()> fn;
    };
    common::ManualClock& _clock;
    mutable std::mutex _mutex;
    std::vector<Timer> _timers;
    long long _now = 0;
    long long _seq = 0;
};

class FakeCollector final : public session::CollectorPort {
public:
    struct Counts {
        int starts = 0;
        int stops = 0;
        int interval_ms = 0;
        std::vector<std::pair<bool, bool>> configures;
        std::vector<bool> listings;  // each set_sensor_listing call
    };
    explicit FakeCollector(std::shared_ptr<Counts> counts) : _counts(std::move(counts)) {}
    void on_update(Callback callback) override { _callback = std::move(callback); }
    void start() override { ++_counts->starts; }
    void stop() override { ++_counts->stops; }
    void configure(bool presentmon, bool lhm) override { _counts->configures.emplace_back(presentmon, lhm); }
    void set_sensor_listing(bool on) override { _counts->listings.push_back(on); }
    // What the collector's thread does after a poll.
    void deliver(const telemetry::HardwareSnapshot& s) {
        if (_callback) _callback(s);
    }

private:
    std::shared_ptr<Counts> _counts;
    Callback _callback;
};

class FakeAi final : public session::AiPort {
public:
    bool is_configured = false;
    std::string name = "Gemini";
    std::string model_id = "gemini-test";
    // Answers in call order; past the end the last one repeats. An answer of
    // "!throw" makes generate_auto throw.
    std::vector<ai::AiAnswer> answers{{"answer", "Local analysis"}};
    std::vector<std::string> prompts;

    bool configured() const override { return is_configured; }
    std::string display_name() const override { return name; }
    std::string model() const override { return model_id; }
    ai::AiAnswer generate_auto(const std::string& prompt, const ai::AutoRequest& request) override;

private:
    std::mutex _mutex;
    std::size_t _calls = 0;
};

// Background jobs in order of their start, run when the test says.
class HeldThreads final : public session::Launcher {
public:
    void start(const std::string& name, std::function<void()> fn) override;
    bool wait_idle(std::chrono::milliseconds) override { return true; }  // nothing runs by itself
    std::size_t size() const { return _jobs.size(); }
    const std::string& name(std::size_t i) const { return _jobs.at(i).first; }
    void run(std::size_t i);  // runs job i once
    void run_all();           // runs every job not yet run

private:
    std::vector<std::pair<std::string, std::function<void()>>> _jobs;
    std::vector<bool> _done;
};

// Everything a session under test talks to, with its knobs. The window's
// tests build on it (tests/ui/support/ui_fakes.hpp).
struct AppRig {
    TempDir dir;
    common::ManualClock clock;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(clock);
    std::shared_ptr<FakeCollector::Counts> collector_counts = std::make_shared<FakeCollector::Counts>();
    FakeCollector* collector = nullptr;  // set when the session creates it
    std::shared_ptr<FakeAi> ai = std::make_shared<FakeAi>();
    std::vector<ai::AiSettings> ai_settings;  // every set an AI client was made from
    HeldThreads threads;
    bool internet = true;
    bool admin = false;
    bool admin_granted = false;
    bool elevation_exists = true;  // false: no rights for a user to grant (Linux)
    int admin_requests = 0;
    std::string rtss_state = "running";
    bool rtss_installed = true;
    bool rtss_launch_ok = true;
    bool frames_from_rtss = true;  // false: the Linux frame probe's texts
    bool probe_installed = false;  // the user's layer manifest is in place
    bool keys_session_only = false;
    std::optional<std::string> data_folder_problem;  // why the data folder cannot be written
    std::function<update::LatestRelease(const std::string&)> fetch;
    std::function<void(config::Settings&)> save_override;  // replaces the real save when set
    int saves = 0;

    config::ConfigLocations locations() const;
    // Writes config.json in the user folder.
    void write_config(const config::Config& cfg) const;
    config::Config saved_config() const;
    config::Settings load() const { return config::load_settings(locations()); }
    session::SessionServices services();
};

// A snapshot of a running game: status connected, FPS source online.
telemetry::HardwareSnapshot game_snapshot(double timestamp, double fps, double frametime_ms,
                                          std::optional<double> cpu_temp = std::nullopt);

}  // namespace velmora::test
