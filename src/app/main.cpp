// Velmora's program entry. Administrator rights come first, before any
// configuration is read, any source is created or any window exists: an
// unelevated Windows process relaunches itself through the elevation prompt
// (exit code 0) or ends with exit code 1 when that is refused.
//
// The desktop window is not part of this build yet; until it is, the entry
// runs the console monitor in its place.
#include <iostream>
#include <string>
#include <vector>

#include "app/app_log.hpp"
#include "app/console_monitor.hpp"
#include "platform/elevation.hpp"
#include "platform/environment.hpp"
#include "platform/executable_path.hpp"
#include "telemetry/frame_probe_install.hpp"

namespace {

// Per-user set-up commands that need no rights and no window; absent when
// the arguments hold none of them.
std::optional<int> run_setup_command(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return velmora::telemetry::run_probe_command(
        args, [](const std::string& name) { return velmora::platform::get_env(name); },
        velmora::platform::executable_dir(), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto code = run_setup_command(argc, argv)) return *code;
    velmora::platform::ensure_admin();
    velmora::app::start_log("velmora");
    return velmora::app::run_cli(500);
}
