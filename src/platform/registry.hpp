#pragma once
// Reading string values of the Windows registry (for finding where another
// program was installed). Text is UTF-8 here, UTF-16 only at the API.
#include <optional>
#include <string>

namespace velmora::platform {

enum class RegistryHive { LOCAL_MACHINE, CURRENT_USER };

// The string value `value` of `key` under `hive` (REG_SZ, or REG_EXPAND_SZ
// with its %variables% expanded), opened for reading in the 64-bit view.
// Absent when the key cannot be opened, the value is missing or is not a
// string, and always on systems without a registry. Never throws.
std::optional<std::string> read_registry_string(RegistryHive hive, const std::string& key, const std::string& value);

}  // namespace velmora::platform
