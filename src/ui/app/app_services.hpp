#pragma once
// What the controller needs from the rest of the program, as replaceable
// parts: the collector, the AI client, timers, threads, the clock, the
// configuration store and the system calls. production_services() gives the
// real ones; tests hand in fakes and a manual scheduler.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ai/client.hpp"
#include "telemetry/overlay_state.hpp"
#include "telemetry/snapshot.hpp"
#include "common/clock.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"
#include "update/checker.hpp"

namespace velmora::ui {

// Timers and hand-overs to the UI thread.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs fn on the UI thread after delay_ms; only the UI thread calls this.
    virtual void call_later(int delay_ms, std::function<void()> fn) = 0;
    // Runs fn on the UI thread soon; any thread may call this.
    virtual void post(std::function<void()> fn) = 0;
};

// The part of the metrics collector the controller uses.
class CollectorPort {
public:
    using Callback = std::function<void(const telemetry::HardwareSnapshot&)>;
    virtual ~CollectorPort() = default;
    virtual void on_update(Callback callback) = 0;  // before start()
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void configure(bool presentmon_enabled, bool lhm_kernel) = 0;
    // Whether snapshots carry every sensor-tree input (the Sensors page is shown).
    virtual void set_sensor_listing(bool) {}
};

// The part of the AI client the controller uses. generate_auto runs on the
// "ai-worker" thread and may take long or throw.
class AiPort {
public:
    virtual ~AiPort() = default;
    virtual bool configured() const = 0;
    virtual std::string display_name() const = 0;
    virtual std::string model() const = 0;
    virtual ai::AiAnswer generate_auto(const std::string& prompt, const ai::AutoRequest& request) = 0;
};

struct AppServices {
    std::function<config::Settings()> load_settings;
    std::function<void(config::Settings&)> save_settings;  // may throw a file-system error
    std::filesystem::path history_file;
    // interval (ms), PresentMon allowed, sensor kernel driver allowed.
    std::function<std::unique_ptr<CollectorPort>(int, bool, bool)> make_collector;
    std::function<std::shared_ptr<AiPort>(const config::Settings&)> make_ai;
    std::function<bool()> internet_available;
    std::function<bool()> is_admin;
    std::function<bool()> request_admin;  // does not return on success
    std::function<std::string()> ensure_rtss_running;
    std::function<bool()> launch_rtss;
    std::function<bool()> is_rtss_installed;
    // Frame rates come from RTSS/PresentMon here (Windows); elsewhere from
    // Velmora's own frame probe, and the RTSS texts would only mislead.
    bool frames_from_rtss = true;
    // Whether the frame probe is installed for this user (empty: not known).
    std::function<bool()> probe_installed;
    std::function<update::LatestRelease(const std::string& url)> fetch_latest;  // throws on failure
    // Runs fn on a new background thread with that name.
    std::function<void(const std::string& name, std::function<void()> fn)> spawn;
    std::shared_ptr<Scheduler> scheduler;  // null: the event loop's timers
    const common::Clock* clock = nullptr;  // null: the system clock
    // True when an API key can only be kept in memory (no keyring to protect it).
    std::function<bool()> keys_session_only;
    // Sees every line written to the AI console (the log keeps them too).
    std::function<void(const std::string& text, const std::string& level)> console_observer;
    // The program's own executable name (lower case), never counted as a game.
    std::string own_executable_name;
    // Why the user data folder cannot be written (a file-system message), or
    // absent when it can. Empty: not checked.
    std::function<std::optional<std::string>()> data_folder_problem;
    // True where administrator rights exist for a user to grant (Windows).
    // Empty: they do.
    std::function<bool()> elevation_exists;
    // Publishes the in-game overlay's state (sensors, shown/hidden, palette,
    // per-game switches) after each snapshot; null: nothing is published.
    std::function<void(const telemetry::HardwareSnapshot&, const config::Settings&, bool light_palette)>
        publish_overlay_state;
    // Whether the desktop has a system tray; empty: asks the desktop.
    std::function<bool()> tray_available;
};

// The real parts of this program.
AppServices production_services();

// Why nothing can be written in `folder` (created when missing), or absent.
std::optional<std::string> folder_write_problem(const std::filesystem::path& folder);

// The real metrics collector behind the port.
std::unique_ptr<CollectorPort> make_metrics_collector(int interval_ms, bool presentmon_enabled, bool lhm_kernel);
// What the frame probe is handed: the live switch, the palette and each game's
// switches (a corner word it does not know is the top left; no limit is 0).
telemetry::OverlaySettings overlay_settings_of(const config::Settings& settings, bool light_palette);

// The real AI client (AiClient::from_settings) behind the port.
std::shared_ptr<AiPort> make_ai_client(const config::Settings& settings);

}  // namespace velmora::ui
