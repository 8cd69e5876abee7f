#pragma once
// PCI device names from the PCI ID database (libpci on Linux).
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::platform {

// The database's device name for vendor:device, absent when the id is not in
// it (every brand-new card on an older distribution), when the database or
// libpci cannot be used, or on Windows. `id_file`: a pci.ids to read instead
// of the system's. Never throws, never ends the process.
std::optional<std::string> pci_device_name(unsigned vendor, unsigned device,
                                           const std::filesystem::path& id_file = {});

}  // namespace velmora::platform
