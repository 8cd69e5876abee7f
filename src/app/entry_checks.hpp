#pragma once
// What the program entry refuses before anything starts: arguments it does
// not know (a usage line) and, for the desktop window, a session without a
// display (one line that names the console monitor instead of a toolkit abort).
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

// Exit code of a refused start, as for any wrong use of a command.
inline constexpr int EXIT_USAGE = 2;

using EnvFn = std::function<std::optional<std::string>(std::string_view name)>;

// Absent when the window may start; otherwise the exit code, after one line
// on `err`. `args` are the arguments after the program name that the set-up
// commands did not take. `needs_display`: the platform shows windows only
// inside a display session (X11 or Wayland), which the environment names.
std::optional<int> refuse_start(const std::vector<std::string>& args, const EnvFn& env, bool needs_display,
                                std::ostream& err);

}  // namespace velmora::app
