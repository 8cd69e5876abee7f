#include "app/entry_checks.hpp"

namespace velmora::app {

std::optional<int> refuse_start(const std::vector<std::string>& args, const EnvFn& env, bool needs_display,
                                std::ostream& err) {
    if (!args.empty()) {
        err << "velmora: unknown argument '" << args.front()
            << "'. Usage: velmora [--install-probe | --uninstall-probe] (velmora-monitor: the console monitor)\n";
        return EXIT_USAGE;
    }
    if (!needs_display) return std::nullopt;
    auto set = [&](const char* name) {
        auto v = env(name);
        return v && !v->empty();
    };
    // A platform chosen by hand (offscreen, vnc, eglfs) needs no session.
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return std::nullopt;
    err << "velmora: no display here (DISPLAY and WAYLAND_DISPLAY are unset); "
           "velmora-monitor is the console monitor.\n";
    return EXIT_USAGE;
}

}  // namespace velmora::app
