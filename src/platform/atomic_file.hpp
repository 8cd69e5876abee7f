#pragma once
// Crash-safe replacement of a file we own (configuration, history, exports).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// Writes `data` to a temporary file in the target's folder, flushes it to disk,
// then renames it over `target` (and on Linux syncs the folder), so a reader
// sees either the old file or the new one, never a half-written one.
// `temp_path`, when given, names the temporary file (else target + ".tmp").
// Returns absent on success, else a short English reason. Never throws.
std::optional<std::string> atomic_write_file(const std::filesystem::path& target, std::string_view data,
                                             const std::optional<std::filesystem::path>& temp_path = std::nullopt);

// Keeps a copy of a file we could not use at `to`, replacing an older copy.
// Streamed in bounded chunks (the file may be huge) through `to` + ".tmp" and
// one rename, so a half-made copy never replaces a good one (std::filesystem::
// copy_file cannot replace a file with libstdc++ on Windows). Never throws.
bool copy_file_aside(const std::filesystem::path& from, const std::filesystem::path& to);

// The platform's line ending: "\r\n" on Windows, "\n" elsewhere.
const char* native_newline();
// Turns every "\n" (not already preceded by "\r") into the platform's line ending.
std::string to_native_newlines(std::string_view text);

// Whether `path` names a regular file (links followed); false when it cannot
// be told. Never throws.
bool is_file(const std::filesystem::path& path);

// Whole file as bytes, or absent when it cannot be read. Never throws.
std::optional<std::string> read_file(const std::filesystem::path& path);
// At most `max_bytes` of a file; for /proc and /sys files that have no size.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes = 1 << 16);

}  // namespace velmora::platform
