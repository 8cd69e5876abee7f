#include "platform/shared_state_file.hpp"

namespace velmora::platform {

// Windows games are measured through RTSS or PresentMon; there is no probe to read it.
std::unique_ptr<SharedStateFile> open_shared_state_file(const std::filesystem::path&, const std::string&, std::size_t) {
    return nullptr;
}

}  // namespace velmora::platform
