#include "ui/app/desktop_shell.hpp"

#include <cmath>

#include <QCoreApplication>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QTimer>

#include "common/format.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "platform/autostart.hpp"
#include "ui/app/tray_icon.hpp"
#include "ui/ui_log.hpp"

namespace velmora::ui {

namespace {

constexpr int TRAY_LOOKS = 15;

std::string two_digits(long long v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// "1 h 05 min" from an hour on, else "12 min 03 s".
std::string duration_text(double seconds) {
    const long long total = std::llround(std::max(0.0, seconds));
    if (total >= 3600) return std::to_string(total / 3600) + " h " + two_digits(total % 3600 / 60) + " min";
    return std::to_string(total / 60) + " min " + two_digits(total % 60) + " s";
}

std::string fps_text(const std::optional<double>& v) { return v ? common::fixed(*v, 0) : "—"; }

}  // namespace

NotificationText session_summary_text(const std::string& lang, const GameSessionSummary& s) {
    NotificationText text;
    text.title = common::substitute(i18n::t(lang, "notify_session_title"), {{"game", s.game}});
    text.body = common::substitute(i18n::t(lang, "notify_session_body"), {{"duration", duration_text(s.duration_sec)},
                                                                          {"avg", fps_text(s.avg_fps)},
                                                                          {"low", fps_text(s.low_1pct_fps)},
                                                                          {"drops", std::to_string(s.drops)},
                                                                          {"hitches", std::to_string(s.hitches)}});
    return text;
}

DesktopShell::DesktopShell(QMainWindow* window, const config::Settings& settings, std::string lang, DesktopSeams seams)
    : QObject(window),
      _window(window),
      _settings(settings),
      _lang(std::move(lang)),
      _seams(std::move(seams)),
      _clock(_seams.clock ? _seams.clock : &common::system_clock()),
      _gate(*_clock) {
    if (!_make_tray()) {
        common::log_info("desktop: no system tray on this desktop");
        // Started with the session, the program may be up before the panel
        // that holds the tray: a few looks during the first half minute.
        auto* look = new QTimer(this);
        look->setInterval(_seams.tray_look_interval_ms);
        connect(look, &QTimer::timeout, this, [this, look, left = TRAY_LOOKS]() mutable {
            if (_make_tray()) common::log_info("desktop: the system tray appeared");
            if (_tray || --left <= 0) look->deleteLater();
        });
        look->start();
    }
    auto tray_icon = [self = QPointer<DesktopShell>(this)]() -> QSystemTrayIcon* {
        return self && self->_tray ? self->_tray->icon() : nullptr;
    };
    _sink = _seams.make_sink ? _seams.make_sink(tray_icon) : make_notification_sink(tray_icon);
}

DesktopShell::~DesktopShell() = default;

bool DesktopShell::_make_tray() {
    if (_tray) return true;
    if (!has_tray()) return false;
    _tray = new TrayIcon(
        this, _lang, [this] { toggle_window(); }, [this] { quit(); });
    if (_window) _tray->set_window_visible(_window->isVisible() && !_window->isMinimized());
    if (_on_overlay) _tray->add_overlay_entry(_overlay_shown, _on_overlay);
    _tray->show();
    return true;
}

bool DesktopShell::has_tray() const {
    return _seams.tray_available ? _seams.tray_available() : QSystemTrayIcon::isSystemTrayAvailable();
}

WindowPresence DesktopShell::presence() const {
    if (!_window || !_window->isVisible() || _window->isMinimized()) return WindowPresence::HIDDEN;
    return _window->isActiveWindow() ? WindowPresence::IN_FRONT : WindowPresence::BEHIND;
}

void DesktopShell::_notify(NotificationKind kind, const std::string& title, const std::string& body) {
    NotificationPrefs prefs;
    prefs.session_summary = _settings.notify_session_summary;
    prefs.alerts_hidden = _settings.notify_alerts_hidden;
    prefs.diagnosis_hidden = _settings.notify_diagnosis_hidden;
    if (!_sink || !_gate.admit(kind, presence(), prefs)) return;
    _sink->show(title, body);
}

void DesktopShell::on_snapshot(const telemetry::HardwareSnapshot& snapshot, bool in_game, const std::string& game) {
    if (_tray) _tray->update_snapshot(snapshot, in_game ? game : "—");
    if (auto ended = _session.push(snapshot, in_game, game, _clock->monotonic())) {
        const NotificationText text = session_summary_text(_lang, *ended);
        _notify(NotificationKind::SESSION_SUMMARY, text.title, text.body);
    }
}

void DesktopShell::on_drop_detected() { _session.count_drop(); }
void DesktopShell::on_hitch_detected() { _session.count_hitch(); }

void DesktopShell::on_alert(const std::string& text) {
    _notify(NotificationKind::ALERT, i18n::t(_lang, "notify_alert_title"), text);
}

void DesktopShell::on_diagnosis(const std::string& text) {
    _notify(NotificationKind::DIAGNOSIS, i18n::t(_lang, "notify_diagnosis_title"), text);
}

std::vector<std::string> DesktopShell::apply_settings(config::Settings& updated, const config::Settings& previous,
                                                      const std::string& lang) {
    std::vector<std::string> shown;
    if (updated.close_to_tray && !has_tray()) {
        updated.close_to_tray = false;
        shown.push_back(i18n::t(lang, "no_tray_refused"));
    }
    const bool want = updated.start_with_session;
    if (want != previous.start_with_session) {
        auto failure = _seams.set_autostart ? _seams.set_autostart(want) : platform::set_autostart(want);
        if (failure) {
            common::log_warn("autostart: {}", *failure);
            updated.start_with_session = !want;
            shown.push_back(common::substitute(i18n::t(lang, "autostart_failed"), {{"reason", *failure}}));
        }
    }
    _settings = updated;
    if (lang != _lang) {
        _lang = lang;
        if (_tray) _tray->update_language(lang);
    }
    return shown;
}

bool DesktopShell::intercept_close() {
    if (_quitting || !_window || !_tray || !_settings.close_to_tray || !has_tray()) return false;
    _window->hide();
    _tray->set_window_visible(false);
    return true;
}

void DesktopShell::show_at_start() {
    if (!_window) return;
    if (_settings.start_minimized) {
        if (_tray) {
            _tray->set_window_visible(false);  // only the tray icon
            return;
        }
        _window->showMinimized();
        return;
    }
    _window->show();
}

void DesktopShell::toggle_window() {
    if (!_window) return;
    const bool showing = _window->isVisible() && !_window->isMinimized();
    if (showing) {
        _window->hide();
    } else {
        _window->showNormal();
        _window->raise();
        _window->activateWindow();
    }
    if (_tray) _tray->set_window_visible(!showing);
}

void DesktopShell::offer_overlay_switch(bool shown, std::function<void(bool)> on_toggled) {
    _overlay_shown = shown;
    _on_overlay = std::move(on_toggled);
    if (_tray) _tray->add_overlay_entry(_overlay_shown, _on_overlay);
}

void DesktopShell::set_overlay_shown(bool shown) {
    _overlay_shown = shown;
    if (_tray) _tray->set_overlay_shown(shown);
}

void DesktopShell::quit() {
    _quitting = true;
    if (_window) _window->close();
    // A window hidden in the tray is no "last window closed": end the loop.
    QCoreApplication::quit();
}

}  // namespace velmora::ui
