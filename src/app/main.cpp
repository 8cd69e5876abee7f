// Velmora's program entry. Administrator rights come first, before any
// configuration is read, any source is created or any window exists: an
// unelevated Windows process relaunches itself through the elevation prompt
// (exit code 0) or ends with exit code 1 when that is refused.
//
// The desktop window is not part of this build yet; until it is, the entry
// runs the console monitor in its place.
#include "app/app_log.hpp"
#include "app/console_monitor.hpp"
#include "platform/elevation.hpp"

int main() {
    velmora::platform::ensure_admin();
    velmora::app::start_log("velmora");
    return velmora::app::run_cli(500);
}
