#include "platform/environment.hpp"
#include "common/log.hpp"

#include <cstdlib>

namespace velmora::platform {

std::optional<std::string> get_env(std::string_view name) {
    try {
        const char* v = std::getenv(std::string(name).c_str());
        if (!v || !*v) return std::nullopt;
        return std::string(v);
    } catch (...) {
        common::log_caught("environment get_env");
        return std::nullopt;
    }
}

}  // namespace velmora::platform
