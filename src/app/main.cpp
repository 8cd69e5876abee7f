// Velmora's program entry. Administrator rights come first, before any
// configuration is read, any source is created or any window exists: an
// unelevated Windows process relaunches itself through the elevation prompt
// (exit code 0) or ends with exit code 1 when that is refused.
//
// With the desktop window in the build the entry opens it; a build without
// it (the Windows cross build, which has no Qt) runs the console monitor.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_log.hpp"
#include "app/entry_checks.hpp"
#include "config/settings.hpp"
#include "platform/elevation.hpp"
#include "platform/environment.hpp"
#include "platform/os_choices.hpp"
#include "platform/executable_path.hpp"
#include "platform/os.hpp"
#include "session/session_analyse.hpp"
#include "telemetry/frame_probe_install.hpp"
#include "version/version.hpp"

#if VELMORA_WITH_UI
#include "ui/app/run_app.hpp"
#else
#include "app/console_monitor.hpp"
#endif

namespace {

#if VELMORA_WITH_UI
constexpr bool WITH_UI = true;
#else
constexpr bool WITH_UI = false;
#endif

// Per-user set-up commands that need no rights and no window; absent when
// the arguments hold none of them.
std::optional<int> run_setup_command(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "velmora " << velmora::version::VERSION << "\n";
        return 0;
    }
    // Reading a session or log needs neither rights nor a window.
    if (std::find(args.begin(), args.end(), "--analyse") != args.end())
        return velmora::session::run_analyse_command(args, velmora::config::load_settings(), std::cout, std::cerr);
    return velmora::telemetry::run_probe_command(
        args, [](const std::string& name) { return velmora::platform::get_env(name); },
        velmora::platform::executable_dir(), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto code = run_setup_command(argc, argv)) return *code;
    {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
        // Only a desktop window needs a display, and only outside Windows is it named
        // by the environment.
        const bool needs_display = WITH_UI && velmora::platform::os_choices().display_from_environment;
        if (auto code = velmora::app::refuse_start(
                args, [](std::string_view name) { return velmora::platform::get_env(std::string(name)); },
                needs_display, std::cerr))
            return *code;
    }
    velmora::platform::ensure_admin();
    velmora::app::start_log("velmora");
#if VELMORA_WITH_UI
    return velmora::ui::run_app(argc, argv);
#else
    (void)argc;
    (void)argv;
    return velmora::app::run_cli(velmora::config::Settings{});
#endif
}
