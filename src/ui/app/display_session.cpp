#include "ui/app/display_session.hpp"

#include "common/text.hpp"

namespace velmora::ui {

std::optional<std::string> qpa_platform_for_session(const SessionEnv& env) {
    auto set = [&](const char* name) {
        auto v = env(name);
        return v && !common::trim(*v).empty();
    };
    if (set("QT_QPA_PLATFORM") || !set("WAYLAND_DISPLAY")) return std::nullopt;
    const std::string session = common::lower(common::trim(env("XDG_SESSION_TYPE").value_or("")));
    // A Wayland session, or a compositor with no X server beside it.
    if (session == "wayland" || (session.empty() && !set("DISPLAY"))) return std::string("wayland;xcb");
    return std::nullopt;
}

}  // namespace velmora::ui
