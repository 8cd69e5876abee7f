#include "platform/executable_path.hpp"

#include <system_error>

namespace velmora::platform {

std::filesystem::path executable_path() {
    try {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return {};
        return exe;
    } catch (...) {
        return {};
    }
}

}  // namespace velmora::platform
