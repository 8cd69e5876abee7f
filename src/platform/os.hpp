#pragma once
// Small facts about the system the program runs on, and the few calls whose
// form differs between systems, so that code above this layer never tests
// the build target itself.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

enum class OsFamily { WINDOWS, LINUX };

// The system this build runs on.
OsFamily os_family();
inline bool on_windows() { return os_family() == OsFamily::WINDOWS; }

// Windows file names match without regard to case; Linux names are exact.
bool file_names_ignore_case();

// The local calendar time of `t`; absent when the system cannot convert it.
std::optional<std::tm> local_time(std::time_t t);

// The effective user is root (uid 0). Always false on Windows, whose
// administrator rights are a different matter (see elevation.hpp).
bool running_as_root();

// The account's home folder from the user database (not the environment);
// absent where the system has none to offer.
std::optional<std::filesystem::path> account_home_dir();

// A path from UTF-8 text: Windows names go through UTF-16, so names outside
// the ANSI code page survive.
std::filesystem::path path_from_utf8(std::string_view text);

// Bytes in the console's OEM code page (as PowerShell writes redirected
// output) as UTF-8; absent where there is no such code page or the bytes do
// not convert.
std::optional<std::string> oem_to_utf8(std::string_view raw);

// The kernel's own description of this machine.
struct KernelIdentity {
    std::string name;      // "Linux"
    std::string release;   // "6.1.0-18-amd64"
    std::string machine;   // "x86_64"
    std::string hostname;  // node name
};
// Absent where the system offers no such call.
std::optional<KernelIdentity> kernel_identity();

}  // namespace velmora::platform
