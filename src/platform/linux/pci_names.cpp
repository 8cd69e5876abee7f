// libpci set up as it documents: pci_alloc, our own error/warning/debug
// handlers, pci_init, then pci_lookup_name. Before pci_init the access
// structure has no handlers at all, and a lookup that misses the ID list goes
// on to code that calls them: with a NULL handler that is a SIGSEGV for every
// id newer than the machine's pci.ids. libpci's error handler must not return
// (it is declared noreturn and the library carries on as if it cannot), and
// its default one exits the process, so ours jumps back to the lookup, which
// then reports no name.
#include <csetjmp>

extern "C" {
#include <pci/pci.h>
}

#include "platform/pci_names.hpp"

namespace velmora::platform {
namespace {

thread_local std::jmp_buf* t_on_error = nullptr;

[[noreturn]] void pci_error(char*, ...) { std::longjmp(*t_on_error, 1); }
void pci_quiet(char*, ...) {}

}  // namespace

std::optional<std::string> pci_device_name(unsigned vendor, unsigned device, const std::filesystem::path& id_file) {
    // One access structure per call: no shared state, and the lookup is rare.
    struct pci_access* pacc = pci_alloc();
    if (!pacc) return std::nullopt;
    pacc->error = pci_error;
    pacc->warning = pci_quiet;
    pacc->debug = pci_quiet;
    pacc->numeric_ids = 0;
    const std::string id_path = id_file.string();  // outlives pacc, which keeps the pointer
    if (!id_path.empty()) pci_set_name_list_path(pacc, const_cast<char*>(id_path.c_str()), 0);
    char buf[512];
    const char* volatile name = nullptr;
    std::jmp_buf jump;
    std::jmp_buf* volatile previous = t_on_error;
    t_on_error = &jump;
    if (setjmp(jump) == 0) {
        pci_init(pacc);
        name = pci_lookup_name(pacc, buf, sizeof buf, PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS,
                               static_cast<int>(vendor), static_cast<int>(device));
    }
    t_on_error = previous;
    std::optional<std::string> out;
    if (name && *name) out = std::string(name);
    pci_cleanup(pacc);
    return out;
}

}  // namespace velmora::platform
