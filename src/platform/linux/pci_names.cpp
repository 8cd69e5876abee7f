#include "platform/pci_names.hpp"

#include <csetjmp>
#include <mutex>

extern "C" {
#include <pci/pci.h>
}

namespace velmora::platform {
namespace {

// libpci's own handlers print to the terminal, and its error handler ends the
// process. Its error hook is declared never to return, so ours leaves libpci
// by a jump back into the lookup; warnings and debug lines are dropped.
std::jmp_buf g_escape;

__attribute__((noreturn)) void pci_fail(char*, ...) { std::longjmp(g_escape, 1); }
void pci_silent(char*, ...) {}

}  // namespace

std::optional<std::string> pci_device_name(unsigned vendor, unsigned device,
                                           const std::optional<std::filesystem::path>& id_file) {
    if (vendor > 0xffff || device > 0xffff) return std::nullopt;
    // One lookup at a time: the jump target is shared.
    static std::mutex lock;
    std::lock_guard guard(lock);
    const std::string file = id_file ? id_file->string() : std::string();
    char buf[512] = {};
    struct pci_access* volatile pacc = pci_alloc();
    if (!pacc) return std::nullopt;
    const char* volatile name = nullptr;
    if (setjmp(g_escape) == 0) {
        pacc->error = pci_fail;
        pacc->warning = pci_silent;
        pacc->debug = pci_silent;
        pacc->numeric_ids = 0;
        if (!file.empty()) pci_set_name_list_path(pacc, const_cast<char*>(file.c_str()), 0);
        pci_init(pacc);
        name = pci_lookup_name(pacc, buf, sizeof buf, PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_NUMBERS,
                               static_cast<int>(vendor), static_cast<int>(device));
    } else {
        name = nullptr;  // libpci gave up: no name
    }
    std::optional<std::string> out;
    if (name && *name) out = std::string(name);
    if (setjmp(g_escape) == 0) pci_cleanup(pacc);
    return out;
}

}  // namespace velmora::platform
