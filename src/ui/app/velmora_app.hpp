#pragma once
// The main window: it builds the pages, wires their callbacks to the session
// controller (session/controller.hpp) and renders what the session reports.
// The decisions live in the session; this class only shows them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QGridLayout>
#include <QMainWindow>
#include <QPointer>

#include "config/settings.hpp"
#include "session/controller.hpp"
#include "telemetry/snapshot.hpp"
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

// The callbacks the window hands to the sidebar, pages and dialogs; each
// runs guarded (an exception is logged, the window goes on).
struct PageCallbacks {
    std::function<void(const std::string&)> navigate;
    std::function<void()> open_rtss;
    std::function<void(const std::string&)> chat;
    std::function<void()> open_settings;
    std::function<void()> clear_history;
    std::function<void(const std::string&, const std::string&, const std::string&)> tool_history;
    std::function<void(const config::Settings&)> save;
    std::function<void()> replay_tour;
    std::function<void()> request_admin;
    std::function<void()> check_updates;
};

class VelmoraApp : public QMainWindow, private session::SessionObserver {
    Q_OBJECT
public:
    explicit VelmoraApp(AppServices services);
    ~VelmoraApp() override;

    const PageCallbacks& callbacks() const { return _callbacks; }
    // The decisions behind the window.
    session::SessionController& session() { return *_session; }
    const session::SessionController& session() const { return *_session; }

    const std::string& language() const { return _session->lang(); }
    config::Theme theme_mode() const { return _session->settings().theme; }
    const ThemePalette& palette_colors() const { return _palette; }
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
    QWidget* content_area() const { return _content; }
    OnboardingTour* tour() const { return _tour.data(); }
    UpdateAvailableDialog* update_dialog() const { return _update_dialog.data(); }
    UpdateProgressDialog* progress_dialog() const { return _progress_dialog.data(); }
    QWidget* current_page() const { return _shown; }

signals:
    // Every line the session writes to the AI console.
    void consoleMessage(const QString& text, const QString& level, const QString& tip);
    // Every status text the session shows on the settings page.
    void updateStatus(const QString& text, bool error);

protected:
    void closeEvent(QCloseEvent* event) override;
    // The desktop's theme changed: "system" is read again and applied.
    bool event(QEvent* event) override;

private:
    // session::SessionObserver
    void console_line(const std::string& text, const std::string& level,
                      const std::optional<std::string>& tip) override;
    void snapshot_arrived(const telemetry::HardwareSnapshot& snapshot, bool in_game, const std::string& game) override;
    void alert_raised(const std::string& text) override;
    void event_detected(const std::string& kind, double at, bool in_game) override;
    void diagnosis_arrived(const std::string& text) override;
    void ai_busy_changed(bool busy) override;
    void admin_status(const std::string& text, bool problem) override;
    void update_status(const std::string& text, bool error) override;
    void update_offered(const update::LatestRelease& release, bool forced) override;

    // Construction, in order.
    void _make_session();
    void _build_window();
    void _make_callbacks();
    void _build_layout();
    void _build_pages();
    void _build_sessions_page();
    void _wire_live_graph();
    void _wire_ping_hosts();
    void _build_desktop();

    void _navigate(const std::string& page);
    void _on_save_settings(const config::Settings& incoming);
    void _saved(const session::SaveOutcome& outcome, const std::vector<std::string>& desktop_notes);
    void _restyle(const session::SettingsChange& change);
    void _on_overlay_switch(bool shown);
    void _show_overlay_state();
    void _publish_overlay(const telemetry::HardwareSnapshot& snapshot);
    void _maybe_show_onboarding();
    void _show_onboarding();
    void _tour_done(bool go_settings);
    void _start_update_download(const update::LatestRelease& release);
    void _exit_for_update();
    void _apply_theme(config::Theme mode);
    void _apply_backgrounds();
    void _show_dashboard_layout();
    void _hide_pages();
    std::vector<QWidget*> _pages() const;

    AppServices _services;
    PageCallbacks _callbacks;
    ThemePalette _palette;
    std::unique_ptr<session::SessionController> _session;
    QPointer<OnboardingTour> _tour;
    QPointer<UpdateAvailableDialog> _update_dialog;
    QPointer<UpdateProgressDialog> _progress_dialog;

    QWidget* _content = nullptr;
    QGridLayout* _grid = nullptr;
    Sidebar* _sidebar = nullptr;
    OverlaySwitch* _overlay_switch = nullptr;  // Linux: the in-game overlay shown or hidden
    MetricsPanel* _metrics = nullptr;
    AiConsole* _console = nullptr;
    HistoryPanel* _history_page = nullptr;
    ToolsPanel* _tools = nullptr;
    SensorsPanel* _sensors = nullptr;
    SystemInfoPanel* _system = nullptr;
    SettingsPanel* _settings = nullptr;
    AboutPanel* _about = nullptr;
    SessionView* _sessions_page = nullptr;
    DesktopShell* _desktop = nullptr;  // tray, notifications, session start
    QWidget* _shown = nullptr;
};

}  // namespace velmora::ui
