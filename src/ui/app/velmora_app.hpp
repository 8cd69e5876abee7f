#pragma once
// The main window and the controller behind it. It owns the collector, the
// detectors, the AI client and the history, and moves data between them on
// the UI thread: the collector's callback and the AI worker only put items on
// a queue that a 100 ms pump drains.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QGridLayout>
#include <QMainWindow>
#include <QPointer>

#include "ai/fps_drop_detector.hpp"
#include "ai/history.hpp"
#include "ai/hitch_detector.hpp"
#include "ai/tips.hpp"
#include "telemetry/snapshot.hpp"
#include "config/config.hpp"
#include "ui/app/app_services.hpp"
#include "ui/dialogs/onboarding_tour.hpp"
#include "ui/dialogs/update_dialogs.hpp"
#include "ui/theme.hpp"

namespace velmora::ui {

class Sidebar;
class OverlaySwitch;
class MetricsPanel;
class AiConsole;
class HistoryPanel;
class ToolsPanel;
class SensorsPanel;
class SystemInfoPanel;
class SettingsPanel;
class AboutPanel;
class DesktopShell;
class SessionView;
class SessionHook;

// An answer (or error) of the AI worker.
struct AiResult {
    std::string text;
    std::optional<std::string> tip;
    std::string level = "info";       // "info", "warning", "critical"
    std::optional<double> req_id;     // id of the request, s since the epoch
    std::string source;               // label of the source that answered, or "error"
    std::string kind = "manual";
    std::string game = "—";
    ai::EventFigures figures;          // detector events only
    std::string question;              // chat: what the user asked
};

// One item of the UI queue: "metrics" (a snapshot) or "ai" (a result).
using UiItem = std::variant<telemetry::HardwareSnapshot, AiResult>;

// Unbounded, thread-safe, first in first out.
class UiQueue {
public:
    void put(UiItem item);
    std::optional<UiItem> take();  // never waits
    std::size_t size() const;

private:
    mutable std::mutex _mutex;
    std::deque<UiItem> _items;
};

// The callbacks the controller hands to the sidebar, pages and dialogs; each
// runs guarded (an exception is logged, the window goes on).
struct PageCallbacks {
    std::function<void(const std::string&)> navigate;
    std::function<void()> open_rtss;
    std::function<void(const std::string&)> chat;
    std::function<void()> open_settings;
    std::function<void()> clear_history;
    std::function<void(const std::string&, const std::string&, const std::string&)> tool_history;
    std::function<void(const config::Config&)> save;
    std::function<void()> replay_tour;
    std::function<void()> request_admin;
    std::function<void()> check_updates;
};

class VelmoraApp : public QMainWindow {
    Q_OBJECT
public:
    explicit VelmoraApp(AppServices services);
    ~VelmoraApp() override;

    const PageCallbacks& callbacks() const { return _callbacks; }

    // The controller's operations (public: the callbacks above lead here).
    void _navigate(const std::string& page);
    void _poll_ui_queue();
    void _render_metrics(const telemetry::HardwareSnapshot& snapshot);
    bool _is_in_game(const telemetry::HardwareSnapshot& snapshot) const;
    std::string _game_name(const telemetry::HardwareSnapshot* snapshot) const;
    void _check_alerts(const telemetry::HardwareSnapshot& snapshot);
    void _check_fps_drop(const telemetry::HardwareSnapshot& snapshot);
    void _check_hitch(const telemetry::HardwareSnapshot& snapshot);
    bool _prefer_local_ai();
    void _on_ai_chat(const std::string& question);
    struct AiRequest {
        bool status_line = false;
        std::optional<ai::AnalysisEvent> event;
        std::optional<telemetry::HardwareSnapshot> snapshot;
        bool prefer_local = false;
        std::string kind = "manual";
        std::string question;  // a chat request's question, for the offline answer
        std::string game = "—";
        ai::EventFigures figures;
    };
    void _run_ai_thread(const std::string& prompt, AiRequest request);
    void _ai_watchdog(double req_id);
    void _store_history(const AiResult& payload);
    void _on_tool_history(const std::string& kind, const std::string& source, const std::string& text);
    void _clear_history();
    void _on_save_settings(const config::Config& updated);
    // Saves `table` on a "settings-save" thread (keyring calls can wait on a
    // prompt for minutes) and hands the outcome to `done` on the UI thread:
    // the error text, or absent, and the table as saved.
    using SaveDone = std::function<void(std::optional<std::string> error, config::Config saved)>;
    void _save_in_background(config::Config table, SaveDone done);
    void _apply_saved_settings(config::Config saved);
    // Says what start-up found wrong with the user's files, once each.
    void _announce_file_problems();
    void _on_overlay_switch(bool shown);
    void _show_overlay_state();
    void _announce_ai_status(bool after_save);
    void _maybe_show_onboarding();
    void _show_onboarding();
    void _tour_dismiss();
    void _tour_go_settings();
    void _mark_onboarding_seen();
    void _request_admin();
    void _ensure_rtss_on_start();
    void _on_open_rtss();
    void _check_for_updates(bool manual);
    void _on_update_check_done(bool manual, std::optional<update::LatestRelease> release,
                               std::optional<std::string> error, std::optional<std::string> refused = std::nullopt);
    void _show_update_dialog(const update::LatestRelease& release, bool forced);
    void _start_update_download(const update::LatestRelease& release);
    void _exit_for_update();
    void _on_close();

    // State, for the pages' owner and for tests.
    const config::Config& config() const { return _config; }
    const std::string& language() const { return _lang; }
    const std::string& theme_mode() const { return _theme_mode; }
    const ThemePalette& palette_colors() const { return _palette; }
    bool ai_busy() const { return _ai_busy; }
    std::optional<double> current_request_id() const { return _current_req_id; }
    const std::set<std::string>& active_alerts() const { return _active_alerts; }
    const std::optional<telemetry::HardwareSnapshot>& last_snapshot() const { return _last_snapshot; }
    ai::AnalysisHistory& history() { return *_history; }
    UiQueue& queue() { return *_queue; }
    Sidebar* sidebar() const { return _sidebar; }
    MetricsPanel* metrics_panel() const { return _metrics; }
    AiConsole* ai_console() const { return _console; }
    HistoryPanel* history_panel() const { return _history_page; }
    SensorsPanel* sensors_panel() const { return _sensors; }
    ToolsPanel* tools_panel() const { return _tools; }
    SystemInfoPanel* system_panel() const { return _system; }
    SettingsPanel* settings_panel() const { return _settings; }
    AboutPanel* about_panel() const { return _about; }
    DesktopShell* desktop() const { return _desktop; }
    SessionView* sessions_page() const { return _sessions_page; }
    SessionHook* session_hook() const { return _sessions.get(); }
    QWidget* content_area() const { return _content; }
    OnboardingTour* tour() const { return _tour.data(); }
    UpdateAvailableDialog* update_dialog() const { return _update_dialog.data(); }
    UpdateProgressDialog* progress_dialog() const { return _progress_dialog.data(); }
    bool update_check_busy() const { return _update_check_busy; }
    bool closed() const { return _closed; }
    QWidget* current_page() const;

signals:
    // Every line the controller writes to the AI console.
    void consoleMessage(const QString& text, const QString& level, const QString& tip);
    // Every status text the controller shows on the settings page.
    void updateStatus(const QString& text, bool error);

protected:
    void closeEvent(QCloseEvent* event) override;
    // The desktop's theme changed: "system" is read again and applied.
    bool event(QEvent* event) override;

private:
    void _say(const std::string& text, const std::string& level,
                  const std::optional<std::string>& tip = std::nullopt);
    void _settings_status(const std::string& text, bool error);
    void _apply_theme(const std::string& mode);
    void _restyle_components();
    void _apply_backgrounds();
    void _show_dashboard_layout();
    void _hide_pages();
    double _now() const;
    // Runs fn on the UI thread after delay_ms, guarded, unless the window is gone or closed.
    void _later(int delay_ms, std::function<void()> fn);
    void _stop_collector();
    double _cfg_num(const char* key, double fallback) const;
    bool _cfg_bool(const char* key, bool fallback) const;
    std::string _cfg_str(const char* key, const std::string& fallback) const;
    std::vector<QWidget*> _pages() const;

    AppServices _services;
    struct SaveQueue;
    std::shared_ptr<SaveQueue> _save_queue;
    std::shared_ptr<Scheduler> _scheduler;
    const common::Clock* _clock;
    PageCallbacks _callbacks;

    config::Config _config;
    std::string _lang;
    std::string _theme_mode;
    ThemePalette _palette;
    std::shared_ptr<UiQueue> _queue;
    std::unique_ptr<CollectorPort> _collector;
    std::optional<telemetry::HardwareSnapshot> _last_snapshot;
    bool _ai_busy = false;
    std::optional<double> _current_req_id;
    std::set<std::string> _active_alerts;
    std::unique_ptr<ai::AnalysisHistory> _history;
    std::unique_ptr<ai::FpsDropDetector> _fps_detector;
    std::unique_ptr<ai::HitchDetector> _hitch_detector;
    double _last_fps_drop_time = 0.0;
    std::shared_ptr<AiPort> _ai;
    OverlaySwitch* _overlay_switch = nullptr;  // Linux: the in-game overlay shown or hidden
    QPointer<OnboardingTour> _tour;
    QPointer<UpdateAvailableDialog> _update_dialog;
    QPointer<UpdateProgressDialog> _progress_dialog;
    bool _update_check_busy = false;
    bool _closed = false;
    bool _collector_stopped = false;

    QWidget* _content = nullptr;
    QGridLayout* _grid = nullptr;
    Sidebar* _sidebar = nullptr;
    MetricsPanel* _metrics = nullptr;
    AiConsole* _console = nullptr;
    HistoryPanel* _history_page = nullptr;
    ToolsPanel* _tools = nullptr;
    SensorsPanel* _sensors = nullptr;
    SystemInfoPanel* _system = nullptr;
    SettingsPanel* _settings = nullptr;
    AboutPanel* _about = nullptr;
    DesktopShell* _desktop = nullptr;  // tray, notifications, session start
    // Recorded sessions: the recorder's side and the Sessions page.
    std::unique_ptr<SessionHook> _sessions;
    SessionView* _sessions_page = nullptr;
    void _on_detected(double at, const std::string& kind, double before, double during, double pct,
                      const telemetry::HardwareSnapshot& snap);
    QWidget* _shown = nullptr;
};

}  // namespace velmora::ui
