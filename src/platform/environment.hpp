#pragma once
// Environment variables of this process, as UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// The value of `name`; absent when unset or empty (an empty value names no
// folder and no setting, so callers treat it as unset). Windows reads the
// wide environment, so values outside the ANSI code page survive. Never throws.
std::optional<std::string> get_env(std::string_view name);

}  // namespace velmora::platform
