#include "ui/app/run_app.hpp"

#include <exception>

#include <QApplication>

#include "common/log.hpp"
#include "config/paths.hpp"
#include "ui/app/app_services.hpp"
#include "ui/app/desktop_shell.hpp"
#include "ui/app/display_session.hpp"
#include "platform/environment.hpp"
#include "ui/app/velmora_app.hpp"
#include "ui/ui_log.hpp"

namespace velmora::ui {

namespace {

// An exception that escapes any event handler is logged; the window goes on.
class GuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        bool handled = false;
        run_guarded("event handler", [&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

}  // namespace

int run_app(int argc, char** argv) {
    // The entry has opened the log (app/app_log) before the window exists.
    if (auto platform = qpa_platform_for_session([](const std::string& name) { return platform::get_env(name); })) {
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
        common::log_info("window: native Wayland client ({})", *platform);
    }
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    auto* window = new VelmoraApp(production_services());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->desktop()->show_at_start();
    const int code = QApplication::exec();
    common::shutdown_log();
    return code;
}

}  // namespace velmora::ui
