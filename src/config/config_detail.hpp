#pragma once
// The configuration store's file reading and migration steps, apart for their tests.
#include <filesystem>
#include <optional>
#include <string_view>

#include "config/config.hpp"

namespace velmora::config::detail {

// Reads a JSON object file: absent for a missing, unreadable, oversized, too deeply
// nested or invalid file, or any top-level value other than an object.
std::optional<Config> _read_json(const std::filesystem::path& path);
// The key migration, in place: ai_api_key from gemini_api_key, provider default,
// model default and retired-model remapping.
void _migrate(Config& config);
// Logs, once per process and key, that a known key held a value of the wrong type.
void note_wrong_type(std::string_view key);

}  // namespace velmora::config::detail
