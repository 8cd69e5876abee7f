#include "platform/pci_names.hpp"

namespace velmora::platform {

// Windows names its display adapters itself (the inventory reads them from CIM).
std::optional<std::string> pci_device_name(unsigned, unsigned, const std::optional<std::filesystem::path>&) {
    return std::nullopt;
}

}  // namespace velmora::platform
