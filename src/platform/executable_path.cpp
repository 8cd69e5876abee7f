#include "platform/executable_path.hpp"

namespace velmora::platform {

std::filesystem::path executable_dir() {
    try {
        return executable_path().parent_path();
    } catch (...) {
        return {};
    }
}

}  // namespace velmora::platform
