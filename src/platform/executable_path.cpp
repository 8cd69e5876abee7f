#include "platform/executable_path.hpp"
#include "common/log.hpp"

namespace velmora::platform {

std::filesystem::path executable_dir() {
    try {
        return executable_path().parent_path();
    } catch (...) {
        common::log_caught("executable_path executable_dir");
        return {};
    }
}

}  // namespace velmora::platform
