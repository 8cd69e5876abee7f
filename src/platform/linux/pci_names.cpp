#include "platform/pci_names.hpp"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <pci/pci.h>
}

namespace velmora::platform {
namespace {

// libpci's default handlers print to the terminal, and its error handler ends
// the process; a name we cannot look up is not worth either.
void pci_silent(char*, ...) {}

}  // namespace

std::optional<std::string> pci_device_name(unsigned vendor, unsigned device,
                                           const std::optional<std::filesystem::path>& id_file) {
    if (vendor > 0xffff || device > 0xffff) return std::nullopt;
    // libpci keeps global state in its name cache per access structure only,
    // but its setup is not documented as thread-safe: one lookup at a time.
    static std::mutex lock;
    std::lock_guard guard(lock);
    struct pci_access* pacc = pci_alloc();
    if (!pacc) return std::nullopt;
    pacc->error = pci_silent;
    pacc->warning = pci_silent;
    pacc->debug = pci_silent;
    pacc->numeric_ids = 0;
    std::string file;
    if (id_file) {
        file = id_file->string();
        pci_set_name_list_path(pacc, file.data(), 0);
    }
    pci_init(pacc);
    char buf[512] = {};
    const char* name = pci_lookup_name(pacc, buf, sizeof buf, PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS,
                                       static_cast<int>(vendor), static_cast<int>(device));
    std::optional<std::string> out;
    if (name && *name) out = std::string(name);
    pci_cleanup(pacc);
    return out;
}

}  // namespace velmora::platform
