#pragma once
// Which Qt platform the window uses: a native Wayland client where the session
// is Wayland (X11 through XWayland only as the fallback), X11 elsewhere. Qt
// 6.4 on its own stays on X11 under GNOME's Wayland session, and cannot start
// at all where only a Wayland compositor runs (no DISPLAY).
#include <functional>
#include <optional>
#include <string>

namespace velmora::ui {

using SessionEnv = std::function<std::optional<std::string>(const std::string&)>;

// The QT_QPA_PLATFORM value to set before the application object exists, or
// absent to leave Qt's choice (the user chose one, or the session is not
// Wayland).
std::optional<std::string> qpa_platform_for_session(const SessionEnv& env);

}  // namespace velmora::ui
