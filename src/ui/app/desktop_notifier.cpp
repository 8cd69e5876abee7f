#include "ui/app/desktop_notifier.hpp"

#include <QSystemTrayIcon>

#if VELMORA_HAS_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#endif

#include "common/log.hpp"
#include "ui/theme.hpp"

namespace velmora::ui {

NotificationGate::NotificationGate(const common::Clock& clock, double min_interval_sec)
    : _clock(clock), _min_interval_sec(min_interval_sec) {}

bool NotificationGate::admit(NotificationKind kind, WindowPresence window, const NotificationPrefs& prefs) {
    if (window == WindowPresence::IN_FRONT) return false;  // the user is looking at it already
    switch (kind) {
        case NotificationKind::SESSION_SUMMARY:
            if (!prefs.session_summary) return false;
            break;
        case NotificationKind::ALERT:
            if (!prefs.alerts_hidden || window != WindowPresence::HIDDEN) return false;
            break;
        case NotificationKind::DIAGNOSIS:
            if (!prefs.diagnosis_hidden || window != WindowPresence::HIDDEN) return false;
            break;
    }
    const double now = _clock.monotonic();
    if (_last_sent && now - *_last_sent < _min_interval_sec) return false;
    _last_sent = now;
    return true;
}

namespace {

class TrayBalloonSink final : public NotificationSink {
public:
    explicit TrayBalloonSink(std::function<QSystemTrayIcon*()> tray) : _tray(std::move(tray)) {}
    void show(const std::string& title, const std::string& body) override {
        QSystemTrayIcon* tray = _tray ? _tray() : nullptr;
        if (!tray || !tray->isVisible() || !QSystemTrayIcon::supportsMessages()) {
            if (!_logged) common::log_info("notifications: no tray balloon on this desktop, none shown");
            _logged = true;
            return;
        }
        tray->showMessage(qstr(title), qstr(body), QSystemTrayIcon::Information);
    }

private:
    std::function<QSystemTrayIcon*()> _tray;
    bool _logged = false;
};

#if VELMORA_HAS_QTDBUS
class DbusSink final : public NotificationSink {
public:
    explicit DbusSink(std::string service) : _service(std::move(service)) {}
    void show(const std::string& title, const std::string& body) override {
        if (_dead) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            _give_up("no session bus: " + bus.lastError().message().toStdString());
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(qstr(_service), QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        call << QStringLiteral("Velmora") << 0u << QStringLiteral("velmora") << qstr(title) << qstr(body)
             << QStringList() << QVariantMap() << -1;
        // Asynchronous: a slow or missing service never holds the UI thread.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [this, alive = _alive](QDBusPendingCallWatcher* w) {
                             QDBusPendingReply<unsigned int> reply = *w;
                             if (reply.isError() && !alive.expired()) _give_up(reply.error().message().toStdString());
                             w->deleteLater();
                         });
    }

private:
    // One log line, no error on screen, and no further attempt this run.
    void _give_up(const std::string& why) {
        if (_dead) return;
        _dead = true;
        common::log_info("notifications: the desktop's notification service is not available ({}); none shown", why);
    }
    std::string _service;
    bool _dead = false;
    std::shared_ptr<int> _token = std::make_shared<int>(0);
    std::weak_ptr<int> _alive = _token;
};
#endif

}  // namespace

std::unique_ptr<NotificationSink> make_dbus_notification_sink(const std::string& service) {
#if VELMORA_HAS_QTDBUS
    return std::make_unique<DbusSink>(service);
#else
    (void)service;
    return nullptr;
#endif
}

std::unique_ptr<NotificationSink> make_notification_sink(std::function<QSystemTrayIcon*()> tray) {
    if (auto dbus = make_dbus_notification_sink("org.freedesktop.Notifications")) return dbus;
    return std::make_unique<TrayBalloonSink>(std::move(tray));
}

}  // namespace velmora::ui
