#pragma once
// The user's settings: one JSON object in config.json in the user data folder,
// with defaults, migration from the install folder, template seeding,
// retired-model remapping and atomic saves. API keys never reach the file in
// clear text (see platform/secrets.hpp).
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/paths.hpp"

namespace velmora::config {

// The configuration map: a JSON object whose members keep their order.
using Config = nlohmann::ordered_json;

// The two configuration keys that hold API keys.
inline constexpr const char* API_KEY_FIELDS[] = {"ai_api_key", "gemini_api_key"};

// The folders the store works in; tests point them at temporary folders.
struct ConfigLocations {
    std::filesystem::path user_dir;     // holds config.json and analysis_history.json
    std::filesystem::path install_dir;  // read only: an older config.json and config.example.json
    EnvLookup env;                      // read for the GEMINI_API_KEY defaults

    std::filesystem::path config_file() const { return user_dir / "config.json"; }
    std::filesystem::path temp_file() const { return user_dir / "config.tmp"; }
    std::filesystem::path bad_copy() const { return user_dir / "config.json.bad"; }
};

// This process: user_data_dir(), app_root() and the real environment.
ConfigLocations default_locations();

// The defaults in their order; API-key defaults from GEMINI_API_KEY of `env`.
Config default_config(const EnvLookup& env);
Config default_config();

// Never fails: a missing, unreadable or invalid file gives the defaults; a value
// of the wrong JSON type for a known key is replaced by that key's default.
// In the returned map the API keys are always plain.
Config load_config(const ConfigLocations& where);
Config load_config();

// Writes the whole map through config.tmp and one rename. Sets gemini_api_key
// from ai_api_key in `config` itself when the provider is "gemini". API keys are
// written protected. Where nothing can protect a key, a plain key already in
// the file is left there unchanged, and a newly typed one is written as "" and kept in
// memory for this session only (see key_storage_status). A config.json on disk
// that is not a valid JSON object is first copied to config.json.bad.
// File-system errors throw std::filesystem::filesystem_error (no key in the text).
void save_config(Config& config, const ConfigLocations& where);
void save_config(Config& config);

// How the API keys of the last load or save are kept.
enum class KeyStorage {
    NONE,           // no API key set
    PROTECTED,      // every key is protected at rest (DPAPI / Secret Service)
    SESSION_ONLY,   // no protection available: a key lives in memory for this session only
    LOCKED,         // a protected key in the file could not be opened in this session
                    // (keyring locked or absent, another user's blob); it is kept on disk
    PLAIN_ON_DISK,  // the file holds a key in clear text (edited by hand): the next save
                    // protects it, or leaves it as it is when nothing can protect it
};
KeyStorage key_storage_status();
const char* to_string(KeyStorage status);

// What the last load_config found wrong with config.json. UNREADABLE: the file
// exists but is not a readable JSON object (or too large); the defaults are in
// use and the file was copied to config.json.bad at once.
enum class LoadIssue { NONE, UNREADABLE };
LoadIssue last_load_issue();

}  // namespace velmora::config
