// Velmora's program entry. Administrator rights come first, before any
// configuration is read, any source is created or any window exists: an
// unelevated Windows process relaunches itself through the elevation prompt
// (exit code 0) or ends with exit code 1 when that is refused.
//
// With the desktop window in the build the entry opens it; a build without
// it (the Windows cross build, which has no Qt) runs the console monitor.
#include "app/app_log.hpp"
#include "platform/elevation.hpp"

#if VELMORA_WITH_UI
#include "ui/app/run_app.hpp"
#else
#include "app/console_monitor.hpp"
#endif

int main(int argc, char** argv) {
    velmora::platform::ensure_admin();
    velmora::app::start_log("velmora");
#if VELMORA_WITH_UI
    return velmora::ui::run_app(argc, argv);
#else
    (void)argc;
    (void)argv;
    return velmora::app::run_cli(500);
#endif
}
