#pragma once
// Finding, checking and starting RivaTuner Statistics Server, which the
// RTSS frame source needs running. The search rules are pure functions over
// injected lookups; the functions below them use this machine's environment,
// registry, `tasklist` and process creation.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"

namespace velmora::telemetry {

// The official download page (Guru3D hosts the RTSS releases of its author).
inline constexpr const char* RTSS_DOWNLOAD_URL =
    "https://www.guru3d.com/download/rtss-rivatuner-statistics-server-download/";

struct RtssRegistryKey {
    platform::RegistryHive hive;
    const char* key;
};
// The keys, in the order they are asked, and the values read in each.
extern const RtssRegistryKey RTSS_REGISTRY_KEYS[3];
extern const char* const RTSS_REGISTRY_VALUES[3];

// What the search may look at; tests replace every one.
struct RtssLocatorOps {
    std::function<std::optional<std::string>(const std::string& name)> getenv;  // absent when unset
    std::function<std::optional<std::string>(platform::RegistryHive, const std::string& key, const std::string& value)>
        registry;
    std::function<bool(const std::filesystem::path&)> is_file;
};

// The "RivaTuner Statistics Server\RTSS.exe" candidates under the program
// files folders: ProgramFiles(x86), ProgramFiles, PROGRAMFILES(X86),
// PROGRAMFILES when set, then the two usual folders unless already listed.
std::vector<std::filesystem::path> rtss_program_files_candidates(
    const std::function<std::optional<std::string>(const std::string&)>& getenv);
// For one registry value: the value joined with "RTSS.exe", then the value itself.
std::vector<std::filesystem::path> rtss_registry_value_candidates(const std::string& value);
// The last path component, lower-cased, is "rtss.exe".
bool names_rtss_exe(const std::filesystem::path& path);
// The program-files candidates, then the registry; absent when none is a file.
std::optional<std::filesystem::path> locate_rtss_exe(const RtssLocatorOps& ops);
// The `tasklist` output names an RTSS process.
bool tasklist_shows_rtss(std::string_view output);

// This machine's environment, registry and file system (on Linux RTSS is
// never installed, so the search there finds nothing).
RtssLocatorOps system_rtss_locator_ops();

// The cached search (process-wide); `refresh` searches again.
std::optional<std::filesystem::path> find_rtss_exe(bool refresh = false);
bool is_rtss_installed();
// `tasklist /FI "IMAGENAME eq RTSS.exe" /NH` (5 s limit) lists it; false off Windows.
bool is_rtss_process_running();
// Searches again and starts RTSS detached (the shell as fallback); true when
// started or already running. Never throws.
bool launch_rtss();
// "running", "missing", "started" or "failed".
std::string ensure_rtss_running();
// Opens RTSS_DOWNLOAD_URL in the default browser.
void open_rtss_download_page();

}  // namespace velmora::telemetry
