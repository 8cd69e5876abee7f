// Windows names its adapters itself (the inventory's CIM classes); there is
// no PCI ID database to read here.
#include "platform/pci_names.hpp"

namespace velmora::platform {

std::optional<std::string> pci_device_name(unsigned, unsigned, const std::filesystem::path&) { return std::nullopt; }

}  // namespace velmora::platform
