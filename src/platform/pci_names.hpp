#pragma once
// Names of PCI devices from the system's PCI ID database.
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::platform {

// The device name of `vendor`:`device` ("Navi 23 [Radeon RX 6600/6600 XT/6600M]");
// absent when the database does not know the id, cannot be read, or the
// system has none. `id_file` replaces the system's database (tests).
// Never throws and never ends the process.
std::optional<std::string> pci_device_name(unsigned vendor, unsigned device,
                                           const std::optional<std::filesystem::path>& id_file = std::nullopt);

}  // namespace velmora::platform
