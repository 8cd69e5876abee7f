#pragma once
// Where the program's own files and the user's settings live. None of these
// functions creates anything.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::config {

// Reads one environment variable; absent when unset. A variable counts as set
// only when it is non-empty (callers of this type apply that rule).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The real environment of this process (UTF-8; empty values count as unset).
const EnvLookup& process_env();

// The install folder: the folder that holds the running executable.
std::filesystem::path app_root();
// The first existing folder of app_root/assets, app_root/_internal/assets; else app_root.
std::filesystem::path assets_dir();
std::filesystem::path logo_path();
std::filesystem::path logo_white_path();
std::filesystem::path logo_ico_path();
std::filesystem::path vendor_dir();
std::filesystem::path lhm_dir();
std::filesystem::path presentmon_dir();

// The same rules for a given install folder (tests point them at a temp tree).
std::filesystem::path assets_dir(const std::filesystem::path& root);
std::filesystem::path logo_path(const std::filesystem::path& root);
std::filesystem::path logo_white_path(const std::filesystem::path& root);
std::filesystem::path logo_ico_path(const std::filesystem::path& root);

// Per-user, always writable settings folder. With windows_rules: APPDATA, else
// LOCALAPPDATA, joined with "Velmora"; otherwise (or when neither is set)
// XDG_CONFIG_HOME/velmora, else <home>/.config/velmora.
std::filesystem::path user_data_dir(const EnvLookup& env, bool windows_rules);
std::filesystem::path user_data_dir();  // this process, this system's rules
std::filesystem::path config_path();
std::filesystem::path install_config_path();
// "analysis_history.json" beside config.json.
std::filesystem::path history_path();

}  // namespace velmora::config
