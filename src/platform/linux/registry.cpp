/*
 * Answers each registry string lookup with no value, whatever the arguments.
 */
#include "platform/registry.hpp"

namespace velmora::platform {

std::optional<std::string> read_registry_string(RegistryHive, const std::string&, const std::string&) {
    return std::nullopt;
}

}  // namespace velmora::platform
