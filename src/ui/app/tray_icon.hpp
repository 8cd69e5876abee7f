#pragma once
// The tray icon: its tooltip shows the game, FPS and the CPU and GPU
// temperatures of the last poll; its menu shows or hides the window, shows or
// hides the in-game overlay (where there is one) and quits.
#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "telemetry/snapshot.hpp"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace velmora::ui {

// The tooltip text for one poll (`game` "—" when none is running).
std::string tray_tooltip(const std::string& lang, const std::string& game, const std::optional<double>& fps,
                         const std::optional<double>& cpu_temp_c, const std::optional<double>& gpu_temp_c);

class TrayIcon final : public QObject {
    Q_OBJECT
public:
    TrayIcon(QObject* parent, std::string lang, std::function<void()> toggle_window, std::function<void()> quit);
    ~TrayIcon() override;

    void show();
    void update_snapshot(const telemetry::HardwareSnapshot& snapshot, const std::string& game);
    // The menu's first entry reads "show" or "hide" after the window's state.
    void set_window_visible(bool visible);
    void update_language(const std::string& lang);
    // Adds the checkable overlay entry above the separator; a click hands the
    // new state to `on_toggled`, which owns it and answers with set_overlay_shown.
    void add_overlay_entry(bool shown, std::function<void(bool shown)> on_toggled);
    void set_overlay_shown(bool shown);

    QSystemTrayIcon* icon() const { return _icon; }
    QMenu* menu() const { return _menu; }
    QAction* toggle_action() const { return _toggle; }
    QAction* quit_action() const { return _quit; }
    QAction* overlay_action() const { return _overlay; }

private:
    void _retranslate();

    std::string _lang;
    bool _window_visible = true;
    QSystemTrayIcon* _icon = nullptr;
    QMenu* _menu = nullptr;
    QAction* _toggle = nullptr;
    QAction* _quit = nullptr;
    QAction* _overlay = nullptr;
    std::function<void(bool)> _on_overlay;
    std::string _game = "—";
    std::optional<double> _fps, _cpu, _gpu;
};

}  // namespace velmora::ui
