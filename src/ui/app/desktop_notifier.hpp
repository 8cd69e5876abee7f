#pragma once
// Desktop notifications: the freedesktop notification service over D-Bus on
// Linux, the tray icon's balloon where Qt has no D-Bus (the Windows build).
// The gate decides what may go out: each kind only when its setting is on,
// none while the window is in front, and at most one a minute.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.hpp"

class QSystemTrayIcon;

namespace velmora::ui {

enum class NotificationKind { SESSION_SUMMARY, ALERT, DIAGNOSIS };

struct NotificationPrefs {
    bool session_summary = true;    // when a game ends
    bool alerts_hidden = false;     // temperature and frame-time alerts, window hidden only
    bool diagnosis_hidden = false;  // the AI's answer to a drop or hitch, window hidden only
};

// Where the window is, as far as notifications care.
enum class WindowPresence { IN_FRONT, BEHIND, HIDDEN };

inline constexpr double NOTIFICATION_MIN_INTERVAL_SEC = 60.0;

class NotificationGate {
public:
    explicit NotificationGate(const common::Clock& clock, double min_interval_sec = NOTIFICATION_MIN_INTERVAL_SEC);
    // Whether a notification of `kind` goes out now; one that does starts the
    // interval (monotonic clock).
    bool admit(NotificationKind kind, WindowPresence window, const NotificationPrefs& prefs);

private:
    const common::Clock& _clock;
    double _min_interval_sec;
    std::optional<double> _last_sent;  // s, monotonic
};

// One way to put a notification on the desktop. `show` never blocks and never
// throws; a sink whose service is missing logs that once and drops the rest.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual void show(const std::string& title, const std::string& body) = 0;
};

// The freedesktop service when the build has QtDBus, else the balloon of
// `tray` (which may be null: then nothing is shown).
std::unique_ptr<NotificationSink> make_notification_sink(std::function<QSystemTrayIcon*()> tray);

// The freedesktop D-Bus call through `service` (a bus name; tests give a
// stand-in). Absent in builds without QtDBus.
std::unique_ptr<NotificationSink> make_dbus_notification_sink(const std::string& service);

}  // namespace velmora::ui
