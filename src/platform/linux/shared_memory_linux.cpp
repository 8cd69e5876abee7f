#include "platform/shared_memory.hpp"

namespace velmora::platform {

// Linux has no Windows-style named mappings; the programs that publish them
// (RTSS) do not run here.
std::optional<std::vector<unsigned char>> read_shared_memory(const std::string&, std::size_t) {
    return std::nullopt;
}

}  // namespace velmora::platform
