#include "platform/shared_memory.hpp"

namespace velmora::platform {

// Linux has no Windows-style named mappings; the programs that publish them
// (RTSS) do not run here.
bool view_shared_memory(const std::string&, std::size_t, const std::function<void(std::span<const unsigned char>)>&) {
    return false;
}

}  // namespace velmora::platform
