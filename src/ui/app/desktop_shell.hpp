#pragma once
// Living on the desktop: the tray icon, desktop notifications, closing to the
// tray, starting minimised and starting with the session. The window hands it
// each poll, each detection and each settings save; it decides the rest.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "common/clock.hpp"
#include "config/settings.hpp"
#include "telemetry/snapshot.hpp"
#include "ui/app/desktop_notifier.hpp"
#include "ui/app/game_session_summary.hpp"

class QMainWindow;
class QSystemTrayIcon;

namespace velmora::ui {

class TrayIcon;

// Everything outside the process; empty members are the real thing.
struct DesktopSeams {
    std::function<bool()> tray_available;  // QSystemTrayIcon::isSystemTrayAvailable
    std::function<std::unique_ptr<NotificationSink>(std::function<QSystemTrayIcon*()>)> make_sink;
    std::function<std::optional<std::string>(bool)> set_autostart;  // platform::set_autostart
    const common::Clock* clock = nullptr;                           // common::system_clock()
    int tray_look_interval_ms = 2000;  // ms between looks for a tray that was not there at start
};

// The notification texts for a finished session.
struct NotificationText {
    std::string title, body;
};
NotificationText session_summary_text(const std::string& lang, const GameSessionSummary& summary);

class DesktopShell final : public QObject {
    Q_OBJECT
public:
    DesktopShell(QMainWindow* window, const config::Settings& settings, std::string lang, DesktopSeams seams = {});
    ~DesktopShell() override;

    // One poll, with the window's verdict on the game.
    void on_snapshot(const telemetry::HardwareSnapshot& snapshot, bool in_game, const std::string& game);
    void on_drop_detected();
    void on_hitch_detected();
    void on_alert(const std::string& text);
    // An AI answer to a drop or hitch.
    void on_diagnosis(const std::string& text);

    // A settings save: starts or stops the session entry and refuses close to
    // tray without a tray, correcting `updated`. Returns the texts to show.
    std::vector<std::string> apply_settings(config::Settings& updated, const config::Settings& previous,
                                            const std::string& lang);
    // The window's close: true when it went to the tray instead.
    bool intercept_close();
    // Shows the window as the settings say: normally, minimised, or only the
    // tray icon.
    void show_at_start();
    void toggle_window();
    void quit();
    // The tray's in-game overlay entry, now or once a tray comes up; the
    // window owns the state and reports each change with set_overlay_shown.
    void offer_overlay_switch(bool shown, std::function<void(bool shown)> on_toggled);
    void set_overlay_shown(bool shown);

    TrayIcon* tray() const { return _tray; }
    bool has_tray() const;
    WindowPresence presence() const;

private:
    bool _make_tray();
    void _notify(NotificationKind kind, const std::string& title, const std::string& body);

    QPointer<QMainWindow> _window;
    config::Settings _settings;
    std::string _lang;
    DesktopSeams _seams;
    const common::Clock* _clock;
    TrayIcon* _tray = nullptr;
    std::unique_ptr<NotificationSink> _sink;
    NotificationGate _gate;
    GameSessionTracker _session;
    bool _quitting = false;
    bool _overlay_shown = true;
    std::function<void(bool)> _on_overlay;  // empty: no overlay entry
};

}  // namespace velmora::ui
