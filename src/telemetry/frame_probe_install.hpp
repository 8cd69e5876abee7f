#pragma once
// Installing the frame probe for the user: the Vulkan loader finds implicit
// layers through manifests under $XDG_DATA_HOME/vulkan/implicit_layer.d
// (~/.local/share when unset). The manifest names the probe library shipped
// beside Velmora and enables the layer only for a game started with
// VELMORA_FRAMES=1.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::telemetry {

inline constexpr const char* PROBE_LAYER_NAME = "VK_LAYER_VELMORA_frames";
inline constexpr const char* PROBE_MANIFEST_FILE = "velmora_frames.json";
inline constexpr const char* PROBE_LIBRARY_FILE = "libvelmora_probe.so";

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// Where the user's manifest goes; absent when neither XDG_DATA_HOME nor HOME
// gives an absolute folder.
std::optional<std::filesystem::path> probe_manifest_path(const EnvLookup& env);

// The probe library shipped with the program in `program_dir`: beside it, in
// ../lib/velmora, or, for the program installed in <prefix>/libexec/velmora,
// in <prefix>/<libdir>/velmora (the Debian package's
// /usr/lib/<multiarch>/velmora). Absent when none exists.
std::optional<std::filesystem::path> find_probe_library(const std::filesystem::path& program_dir);

// Whether this user's layer manifest is in place (`env` absent: the process's environment).
bool probe_installed(const EnvLookup& env = {});
// A manifest of the probe installed for the whole system (the package's, under
// /usr/share/vulkan/implicit_layer.d): the first of the folders the loader
// reads from XDG_DATA_DIRS (/usr/local/share:/usr/share when unset) that
// holds one. Absent when there is none.
std::optional<std::filesystem::path> system_probe_manifest(const EnvLookup& env);

// The manifest text for `library` (an absolute path).
std::string probe_manifest_json(const std::filesystem::path& library);

// The entry's handling of "--install-probe" and "--uninstall-probe": absent
// when `args` (without the program name) hold neither, else the exit code
// after reporting to `out` / `err`.
std::optional<int> run_probe_command(const std::vector<std::string>& args, const EnvLookup& env,
                                     const std::filesystem::path& program_dir, std::ostream& out, std::ostream& err);

}  // namespace velmora::telemetry
