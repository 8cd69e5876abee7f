// The Linux inventory's tool outputs (dmidecode, lsblk) and kernel files
// (/proc/cpuinfo, /proc/meminfo, DMI), one input serving each in turn.
#include <fstream>

#include "fuzz_support.hpp"
#include "reports/system_inventory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    using namespace velmora::reports;
    auto text = velmora::fuzz::as_text(data, size);
    parse_dmidecode_memory(text);
    parse_lsblk_json(text);

    const fs::path root = velmora::fuzz::scratch_dir() / "inventory";
    for (const char* file : {"proc/cpuinfo", "proc/meminfo", "sys/class/dmi/id/board_name",
                             "sys/class/dmi/id/product_name", "sys/class/dmi/id/sys_vendor", "etc/os-release"}) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file, std::ios::binary | std::ios::trunc)
            .write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    LinuxInventorySources sources;
    sources.proc_root = root / "proc";
    sources.sys_root = root / "sys";
    sources.etc_root = root / "etc";
    sources.run = [text](const std::vector<std::string>&, const velmora::platform::ProcessOptions&) {
        velmora::platform::ProcessResult r;
        r.started = true;
        r.exit_code = 0;
        r.out = std::string(text);
        return r;
    };
    sources.uname = [] { return UnameInfo{"fuzz", "6.1.0", "x86_64"}; };
    sources.pci_device_name = [](unsigned, unsigned) -> std::optional<std::string> { return std::nullopt; };
    read_linux_inventory(sources);
    return 0;
}
