#include "platform/autostart.hpp"

#include "platform/executable_path.hpp"

namespace velmora::platform {

std::filesystem::path autostart_program(const AutostartPlace& place) {
    if (!place.program.empty()) return place.program;
    try {
        return executable_path();
    } catch (...) {
        return {};
    }
}

}  // namespace velmora::platform
