#include "ui/app/tray_icon.hpp"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "common/format.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "ui/theme.hpp"
#include "ui/ui_log.hpp"

namespace velmora::ui {

namespace {

std::string or_dash(const std::optional<double>& v, int decimals, const char* unit) {
    if (!v) return "—";
    return common::fixed(*v, decimals) + unit;
}

}  // namespace

std::string tray_tooltip(const std::string& lang, const std::string& game, const std::optional<double>& fps,
                         const std::optional<double>& cpu_temp_c, const std::optional<double>& gpu_temp_c) {
    return common::substitute(i18n::t(lang, "tray_tooltip"), {{"game", game.empty() ? "—" : game},
                                                              {"fps", or_dash(fps, 0, "")},
                                                              {"cpu", or_dash(cpu_temp_c, 0, " °C")},
                                                              {"gpu", or_dash(gpu_temp_c, 0, " °C")}});
}

TrayIcon::TrayIcon(QObject* parent, std::string lang, std::function<void()> toggle_window, std::function<void()> quit)
    : QObject(parent), _lang(std::move(lang)) {
    _menu = new QMenu();
    _menu->setObjectName("tray_menu");
    _toggle = _menu->addAction(QString());
    _toggle->setObjectName("tray_toggle");
    _menu->addSeparator();
    _quit = _menu->addAction(QString());
    _quit->setObjectName("tray_quit");
    connect(_toggle, &QAction::triggered, this, [fn = std::move(toggle_window)] { run_guarded("tray: window", fn); });
    connect(_quit, &QAction::triggered, this, [fn = std::move(quit)] { run_guarded("tray: quit", fn); });
    QIcon picture = QApplication::windowIcon();
    if (picture.isNull()) picture = QIcon::fromTheme(QStringLiteral("velmora"));
    _icon = new QSystemTrayIcon(picture, this);
    _icon->setContextMenu(_menu);
    // A left click shows or hides the window, as the menu's first entry does.
    connect(_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger) _toggle->trigger();
    });
    _retranslate();
}

TrayIcon::~TrayIcon() { delete _menu; }

void TrayIcon::show() { _icon->show(); }

void TrayIcon::update_snapshot(const telemetry::HardwareSnapshot& snapshot, const std::string& game) {
    _game = game;
    _fps = game == "—" ? std::nullopt : snapshot.fps;
    _cpu = snapshot.cpu_temp_c;
    _gpu = snapshot.gpu_temp_c;
    _icon->setToolTip(qstr(tray_tooltip(_lang, _game, _fps, _cpu, _gpu)));
}

void TrayIcon::set_window_visible(bool visible) {
    _window_visible = visible;
    _retranslate();
}

void TrayIcon::update_language(const std::string& lang) {
    _lang = lang;
    _retranslate();
}

void TrayIcon::add_overlay_entry(bool shown, std::function<void(bool)> on_toggled) {
    if (!_overlay) {
        _overlay = new QAction(_menu);
        _overlay->setObjectName("tray_overlay");
        _overlay->setCheckable(true);
        _menu->insertAction(_menu->actions().value(1), _overlay);
        // triggered, not toggled: a state set from the window is no click.
        connect(_overlay, &QAction::triggered, this, [this](bool on) {
            run_guarded("tray: overlay", [&] {
                if (_on_overlay) _on_overlay(on);
            });
        });
    }
    _on_overlay = std::move(on_toggled);
    _overlay->setChecked(shown);
    _retranslate();
}

void TrayIcon::set_overlay_shown(bool shown) {
    if (_overlay) _overlay->setChecked(shown);
}

void TrayIcon::_retranslate() {
    _toggle->setText(qstr(i18n::t(_lang, _window_visible ? "tray_hide" : "tray_show")));
    if (_overlay) _overlay->setText(qstr(i18n::t(_lang, "overlay_switch")));
    _quit->setText(qstr(i18n::t(_lang, "tray_quit")));
    _icon->setToolTip(qstr(tray_tooltip(_lang, _game, _fps, _cpu, _gpu)));
}

}  // namespace velmora::ui
