#pragma once
// Starting Velmora with the user's session: an XDG autostart entry
// (`velmora.desktop` under $XDG_CONFIG_HOME/autostart, ~/.config when unset)
// on Linux, a value of the per-user Run key on Windows. Only Velmora's own
// entry is ever written or removed; everything beside it stays as it was.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora::platform {

struct AutostartPlace {
    // Linux: the autostart folder; empty = from XDG_CONFIG_HOME / HOME.
    std::filesystem::path folder;
    // Windows: the key under HKEY_CURRENT_USER; empty = the Run key.
    std::string registry_key;
    // The program the entry starts (absolute); empty = this executable.
    std::filesystem::path program;
};

// Whether the entry is there.
bool autostart_enabled(const AutostartPlace& place = {});

// Writes (`enabled`) or removes the entry. Absent on success, else the reason.
// Never throws.
std::optional<std::string> set_autostart(bool enabled, const AutostartPlace& place = {});

// The program the entry starts: `place.program`, else this executable; empty
// when that is unknown.
std::filesystem::path autostart_program(const AutostartPlace& place);

// The command line the entry runs: the program's path, quoted as each system
// requires (Desktop Entry quoting with %% on Linux, double quotes on Windows).
std::string autostart_command(const std::filesystem::path& program);

}  // namespace velmora::platform
