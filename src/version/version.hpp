#pragma once
#include <string>
#include <string_view>

namespace velmora::version {

// Compared with the release manifest and sent in the user agent "Velmora/<VERSION>".
inline constexpr const char* VERSION = "0.8.4-beta";
// Shown to users (update dialog, about page).
inline constexpr const char* VERSION_PUBLIC = "0.8.4 (beta)";

// "Version 0.8.4 (beta)" when the code, lower-cased, starts with "en";
// "Versão 0.8.4 (beta)" otherwise (an empty code counts as "pt").
std::string display_version(std::string_view lang);

}  // namespace velmora::version
