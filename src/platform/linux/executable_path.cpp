#include "platform/executable_path.hpp"
#include "common/log.hpp"

#include <system_error>

namespace velmora::platform {

std::filesystem::path executable_path() {
    try {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return {};
        return exe;
    } catch (...) {
        common::log_caught("executable_path executable_path");
        return {};
    }
}

}  // namespace velmora::platform
