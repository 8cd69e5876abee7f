#pragma once
// The game session behind the window, in plain C++: it owns the collector,
// the detectors, the AI client, the history and the session recording, and
// decides — alerts and their edges, the in-game rule, FPS drops and hitches
// (a hitch stays quiet right after a drop), AI requests with their ids and
// watchdog, the history, recorded sessions and their baseline notes, the
// settings saves, the update check. Everything it has to show goes to its
// observer as plain events. Time comes from the injected clock and
// scheduler; background work from the injected launcher.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ai/fps_drop_detector.hpp"
#include "ai/history.hpp"
#include "ai/hitch_detector.hpp"
#include "common/clock.hpp"
#include "config/settings.hpp"
#include "session/ai_job.hpp"
#include "session/launcher.hpp"
#include "session/ports.hpp"
#include "session/scheduler.hpp"
#include "telemetry/snapshot.hpp"
#include "update/checker.hpp"

namespace velmora::session {

// What the session tells the window; every call comes on the owning thread.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    // A line for the AI console (level "info", "warning", "critical", "user").
    virtual void console_line(const std::string& text, const std::string& level,
                              const std::optional<std::string>& tip) = 0;
    // A snapshot taken from the queue, with the in-game rule's verdict and the
    // game's name, before the session's checks run on it.
    virtual void snapshot_arrived(const telemetry::HardwareSnapshot&, bool /*in_game*/, const std::string& /*game*/) {}
    // An alert started (its console text).
    virtual void alert_raised(const std::string&) {}
    // A detector fired: kind "fps_drop" or "hitch", at s since the epoch;
    // in_game: the event's own snapshot passed the in-game rule.
    virtual void event_detected(const std::string& /*kind*/, double /*at*/, bool /*in_game*/) {}
    // The AI's answer to an FPS drop or a hitch.
    virtual void diagnosis_arrived(const std::string&) {}
    // An AI request started (true) or ended (false).
    virtual void ai_busy_changed(bool) {}
    // The outcome of an administrator request (also in the console).
    virtual void admin_status(const std::string&, bool /*problem*/) {}
    // A status text of the update check for the settings page.
    virtual void update_status(const std::string&, bool /*error*/) {}
    // A newer release to offer; forced when this version is below its minimum.
    virtual void update_offered(const update::LatestRelease&, bool /*forced*/) {}
};

// What the session needs from the rest of the program; tests hand in fakes.
struct SessionServices {
    // Runs on a "settings-save" thread (a keyring may keep it waiting); may
    // throw a file-system error. Fills in what the store adds (gemini_api_key).
    std::function<void(config::Settings&)> save_settings;
    std::filesystem::path history_file;
    std::filesystem::path sessions_folder;  // recorded sessions; empty: nothing is recorded
    // interval (ms), PresentMon allowed, sensor kernel driver allowed.
    std::function<std::unique_ptr<CollectorPort>(int, bool, bool)> make_collector;
    std::function<std::shared_ptr<AiPort>(const ai::AiSettings&)> make_ai;
    std::function<bool()> internet_available;
    std::function<bool()> is_admin;
    std::function<bool()> request_admin;  // does not return on success
    // True where administrator rights exist for a user to grant (Windows). Empty: they do.
    std::function<bool()> elevation_exists;
    std::function<std::string()> ensure_rtss_running;
    std::function<bool()> launch_rtss;
    std::function<bool()> is_rtss_installed;
    // Frame rates come from RTSS/PresentMon (Windows); elsewhere from
    // Velmora's own frame probe, and the RTSS texts would only mislead.
    bool frames_from_rtss = true;
    // Whether the frame probe is installed for this user (empty: not known).
    std::function<bool()> probe_installed;
    std::function<update::LatestRelease(const std::string& url)> fetch_latest;  // throws on failure
    std::shared_ptr<Launcher> launcher;                                         // null: shared_thread_launcher()
    std::shared_ptr<Scheduler> scheduler;                                       // required
    const common::Clock* clock = nullptr;                                       // null: the system clock
    // True when an API key can only be kept in memory (no keyring to protect it).
    std::function<bool()> keys_session_only;
    // Why the user data folder cannot be written (a file-system message), or
    // absent when it can. Empty: not checked.
    std::function<std::optional<std::string>()> data_folder_problem;
    // The program's own executable name (lower case), never counted as a game.
    std::string own_executable_name;
};

// How a settings save changed what the window shows.
struct SettingsChange {
    bool language = false;
    bool theme = false;
};

// How a settings save ended: the store's error text, or what changed.
struct SaveOutcome {
    std::optional<std::string> error;
    SettingsChange change;
};

class SessionRecording;

class SessionController {
public:
    // Builds the collector, history, recording, detectors and AI client; starts nothing.
    SessionController(config::Settings settings, SessionServices services, SessionObserver& observer);
    ~SessionController();
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // Starts the collector and the queue pump, says what start-up found wrong
    // with the user's files, writes the start-up lines and arms the timers of
    // the RTSS check (200 ms) and the update check (3.5 s).
    void start();
    // Ends the recorded session and stops the collector, once; later timers
    // and queue items do nothing.
    void close();
    void stop_collector();

    void chat(const std::string& question);
    void add_tool_result(const std::string& kind, const std::string& source, const std::string& text);
    void clear_history();
    // Saves `updated` off the owning thread (the tour stays seen). Once the
    // store has written it, the saved settings are in use: the AI client is
    // renewed, the collector and the recorder take their switches. A save
    // that fails changes nothing. `done` comes on the owning thread.
    void save_settings(config::Settings updated, std::function<void(const SaveOutcome&)> done);
    // Edits the settings in use and saves them off the owning thread; a
    // failed save is logged with `what`.
    void change_settings(const std::function<void(config::Settings&)>& edit, const std::string& what);
    void mark_onboarding_seen();
    // Session recording on or off, and the room (MB) all session files may take.
    void set_recording(bool enabled, int cap_mb);
    void delete_recorded_sessions();
    // Whether snapshots list every sensor-tree input (the Sensors page is shown).
    void set_sensor_listing(bool on);
    // Saves the settings first (the elevated instance reads them from the file).
    void request_admin();
    void open_rtss();
    void check_for_updates(bool manual);

    bool is_in_game(const telemetry::HardwareSnapshot& snapshot) const;
    static std::string game_name(const telemetry::HardwareSnapshot* snapshot);

    const config::Settings& settings() const { return _settings; }
    const std::string& lang() const { return _lang; }
    bool ai_busy() const { return _ai_busy; }
    bool ai_configured() const { return _ai->configured(); }
    std::optional<std::uint64_t> current_request_id() const { return _current_id; }
    const std::set<config::AlertKind>& active_alerts() const { return _active_alerts; }
    const std::optional<telemetry::HardwareSnapshot>& last_snapshot() const { return _last_snapshot; }
    ai::AnalysisHistory& history() { return *_history; }
    const std::filesystem::path& sessions_folder() const { return _services.sessions_folder; }
    bool update_check_busy() const { return _update_check_busy; }
    bool closed() const { return _closed; }

private:
    using SaveDone = std::function<void(std::optional<std::string> error, config::Settings saved)>;
    void _later(int delay_ms, std::function<void()> fn);
    void _say(const std::string& text, const std::string& level, const std::optional<std::string>& tip = {});
    void _set_busy(bool busy);
    void _pump();
    void _take_snapshot(const telemetry::HardwareSnapshot& snapshot);
    void _take_answer(const AiResult& result);
    void _check_alerts(const telemetry::HardwareSnapshot& snapshot);
    void _check_fps_drop(const telemetry::HardwareSnapshot& snapshot);
    void _check_hitch(const telemetry::HardwareSnapshot& snapshot);
    void _detected(const char* kind, double at, bool in_game, const EventFigures& figures,
                   const telemetry::HardwareSnapshot& during);
    bool _prefer_local_ai() const;
    void _run_ai(AiJob job, bool status_line);
    void _watchdog(std::uint64_t id);
    void _store_history(const AiResult& result);
    void _baseline_note(const std::string& text, const std::string& game);
    void _announce_file_problems();
    void _announce_start_tips();
    void _announce_ai_status(bool after_save);
    void _ensure_rtss_on_start();
    void _save_in_background(config::Settings settings, SaveDone done);
    SettingsChange _adopt(config::Settings saved);
    void _update_check_done(bool manual, std::optional<update::LatestRelease> release, std::optional<std::string> error,
                            std::optional<std::string> refused);
    void _make_detectors();
    void _make_ai();

    struct Queue;
    struct SaveQueue;
    SessionServices _services;
    SessionObserver& _observer;
    const common::Clock* _clock;
    config::Settings _settings;
    std::string _lang;
    std::shared_ptr<Queue> _queue;
    std::shared_ptr<SaveQueue> _save_queue;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::unique_ptr<CollectorPort> _collector;
    std::unique_ptr<ai::AnalysisHistory> _history;
    std::unique_ptr<SessionRecording> _recording;
    std::unique_ptr<ai::FpsDropDetector> _fps_detector;
    std::unique_ptr<ai::HitchDetector> _hitch_detector;
    std::shared_ptr<AiPort> _ai;
    std::optional<telemetry::HardwareSnapshot> _last_snapshot;
    std::set<config::AlertKind> _active_alerts;
    bool _ai_busy = false;
    std::uint64_t _next_id = 1;
    std::optional<std::uint64_t> _current_id;
    double _last_fps_drop_time = 0.0;  // s since the epoch; 0: none yet
    bool _update_check_busy = false;
    bool _closed = false;
    bool _collector_stopped = false;
};

}  // namespace velmora::session
