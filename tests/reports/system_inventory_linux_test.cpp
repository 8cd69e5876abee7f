#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "reports/system_inventory.hpp"
#include "platform/atomic_file.hpp"
#include "support/test_support.hpp"

namespace velmora::reports {
namespace {
namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    auto data = platform::read_file(p);
    if (!data) throw std::runtime_error("missing " + p.string());
    return *data;
}

platform::ProcessResult ran(std::string out, int code = 0, std::string err = "") {
    platform::ProcessResult r;
    r.started = true;
    r.exit_code = code;
    r.out = std::move(out);
    r.err = std::move(err);
    return r;
}

// Sources pointing at one fixture tree; dmidecode and lsblk print the tree's
// captured outputs, uname and the PCI names come from small tables.
LinuxInventorySources tree(const std::string& name, bool dmidecode_works = true) {
    fs::path root = test::fixtures_dir() / "inventory" / name;
    LinuxInventorySources s;
    s.sys_root = root / "sys";
    s.proc_root = root / "proc";
    s.etc_root = root / "etc";
    s.run = [root, dmidecode_works](const std::vector<std::string>& argv, const platform::ProcessOptions&) {
        if (argv.at(0) == "dmidecode") {
            EXPECT_EQ(argv, (std::vector<std::string>{"dmidecode", "-t", "memory"}));
            if (!dmidecode_works) return ran("", 1, "/sys/firmware/dmi/tables/smbios_entry_point: Permission denied\n");
            return ran(read(root / "dmidecode.txt"));
        }
        EXPECT_EQ(argv, (std::vector<std::string>{"lsblk", "-J", "-b", "-o", "NAME,MODEL,SIZE,ROTA,TRAN,SERIAL,TYPE"}));
        return ran(read(root / "lsblk.json"));
    };
    s.uname = [root] {
        auto j = nlohmann::json::parse(read(root / "uname.json"));
        return UnameInfo{j["nodename"].get<std::string>(), j["release"].get<std::string>(),
                         j["machine"].get<std::string>()};
    };
    s.pci_device_name = [](unsigned vendor, unsigned device) -> std::optional<std::string> {
        static const std::map<std::pair<unsigned, unsigned>, std::string> names = {
            {{0x1002, 0x73bf}, "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]"},
            {{0x8086, 0x9b41}, "CometLake-U GT2 [UHD Graphics]"},
        };
        auto it = names.find({vendor, device});
        if (it == names.end()) return std::nullopt;
        return it->second;
    };
    return s;
}

TEST(LinuxInventory, Desktop) {
    auto inv = read_linux_inventory(tree("linux-desktop"));
    ASSERT_EQ(inv.error, "");
    EXPECT_EQ(inv.computer_name, "velmora-desktop");
    EXPECT_EQ(inv.pc_manufacturer, "Micro-Star International Co., Ltd.");
    EXPECT_EQ(inv.pc_model, "MS-7C37");
    EXPECT_EQ(inv.system_type, "x86_64");
    EXPECT_EQ(inv.os.caption, "Ubuntu 24.04 LTS");
    EXPECT_EQ(inv.os.version, "24.04");
    EXPECT_EQ(inv.os.build, "6.8.0-45-generic");
    EXPECT_EQ(inv.os.architecture, "64-bit");
    EXPECT_EQ(inv.bios_vendor, "American Megatrends International, LLC.");
    EXPECT_EQ(inv.board.product, "MPG X570 GAMING PLUS (MS-7C37)");
    EXPECT_EQ(inv.board.version, "");  // the O.E.M. placeholder means "not set"
    EXPECT_EQ(inv.board.serial, "");
    EXPECT_EQ(inv.cpu.name, "AMD Ryzen 9 5950X 16-Core Processor");
    EXPECT_EQ(inv.cpu.manufacturer, "AuthenticAMD");
    EXPECT_EQ(inv.cpu.cores, 16);
    EXPECT_EQ(inv.cpu.threads, 32);
    EXPECT_EQ(inv.cpu.max_clock_mhz, 5083);  // the highest policy, kHz to MHz
    ASSERT_EQ(inv.ram.modules.size(), 2u);   // empty slots are dropped
    EXPECT_EQ(inv.ram.modules[0].locator, "DIMM 1");
    EXPECT_EQ(inv.ram.modules[0].bank, "P0 CHANNEL A");
    EXPECT_EQ(inv.ram.modules[0].channel, "A");
    EXPECT_EQ(inv.ram.modules[1].channel, "B");
    EXPECT_EQ(inv.ram.modules[0].part_number, "F4-3600C16-16GTZRC");
    EXPECT_EQ(inv.ram.modules[0].memory_type, "DDR4");
    EXPECT_EQ(inv.ram.modules[0].form_factor, "DIMM");
    EXPECT_EQ(inv.ram.modules[0].speed_mhz, 3600);
    EXPECT_EQ(inv.ram.total_gb, 32.0);
    EXPECT_EQ(inv.ram.channel_label, "Dual-channel");
    ASSERT_EQ(inv.gpus.size(), 1u);  // the connector and render node are not adapters
    EXPECT_EQ(inv.gpus[0].name, "AMD Radeon RX 6800/6800 XT / 6900 XT");
    EXPECT_EQ(inv.gpus[0].manufacturer, "AMD");
    EXPECT_EQ(inv.gpus[0].vram_gb, 16.0);
    EXPECT_EQ(inv.gpus[0].driver_version, "amdgpu");
    ASSERT_EQ(inv.disks.size(), 2u);  // loop, optical and zram are not disks
    EXPECT_EQ(inv.disks[0].name, "ST2000DM008-2FR102");
    EXPECT_EQ(inv.disks[0].media_type, "HDD");
    EXPECT_EQ(inv.disks[0].bus_type, "SATA");
    EXPECT_EQ(inv.disks[0].size_gb, 1863.0);
    EXPECT_EQ(inv.disks[1].name, "Samsung SSD 980 PRO 1TB");
    EXPECT_EQ(inv.disks[1].media_type, "SSD");
    EXPECT_EQ(inv.disks[1].bus_type, "NVMe");
    EXPECT_EQ(inv.disks[1].serial, "S5GXNF0R123456A");
}

TEST(LinuxInventory, Laptop) {
    auto inv = read_linux_inventory(tree("linux-laptop"));
    ASSERT_EQ(inv.error, "");
    EXPECT_EQ(inv.pc_manufacturer, "LENOVO");
    EXPECT_EQ(inv.pc_model, "IdeaPad 1 15IAU7");  // Lenovo keeps the name in product_version
    EXPECT_EQ(inv.os.caption, "Fedora Linux 40 (Workstation Edition)");
    EXPECT_EQ(inv.cpu.name, "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
    EXPECT_EQ(inv.cpu.cores, 4);
    EXPECT_EQ(inv.cpu.threads, 8);
    EXPECT_EQ(inv.cpu.max_clock_mhz, 4700);
    ASSERT_EQ(inv.ram.modules.size(), 2u);
    EXPECT_EQ(inv.ram.modules[0].channel, "C0A");
    EXPECT_EQ(inv.ram.modules[1].channel, "C1A");
    EXPECT_EQ(inv.ram.modules[0].manufacturer, "Crucial Technology");
    EXPECT_EQ(inv.ram.modules[1].form_factor, "Row Of Chips");
    EXPECT_EQ(inv.ram.modules[1].part_number, "HMAA1GS6CJR6N-XN");
    EXPECT_EQ(inv.ram.channel_mode, "dual");
    EXPECT_EQ(inv.ram.total_gb, 16.0);
    EXPECT_EQ(inv.ram.speeds_mhz, std::vector<int>{3200});
    ASSERT_EQ(inv.gpus.size(), 1u);
    EXPECT_EQ(inv.gpus[0].name, "Intel UHD Graphics");
    EXPECT_FALSE(inv.gpus[0].vram_gb.has_value());  // i915 reports no dedicated memory
    EXPECT_EQ(inv.gpus[0].driver_version, "i915");
    ASSERT_EQ(inv.disks.size(), 2u);  // the empty card reader is dropped
    EXPECT_EQ(inv.disks[1].name, "Cruzer Blade");
    EXPECT_EQ(inv.disks[1].bus_type, "USB");
    EXPECT_EQ(inv.disks[1].media_type, "HDD");  // the older text form of rota
    EXPECT_EQ(inv.disks[1].size_gb, 14.6);
}

TEST(LinuxInventory, WithoutDmidecodeTheKernelTotalStands) {
    auto inv = read_linux_inventory(tree("linux-laptop", false));
    ASSERT_EQ(inv.error, "");
    EXPECT_TRUE(inv.ram.modules.empty());
    EXPECT_EQ(inv.ram.total_gb, 15.4);  // MemTotal 16115528 kB
    EXPECT_EQ(inv.ram.channel_mode, "unknown");
    EXPECT_EQ(inv.ram.channel_label, "");
}

TEST(LinuxInventory, UnknownPciIdsAndEmptyRootsStillGiveARecord) {
    auto s = tree("linux-desktop");
    s.pci_device_name = [](unsigned, unsigned) { return std::optional<std::string>(); };
    auto inv = read_linux_inventory(s);
    ASSERT_EQ(inv.gpus.size(), 1u);
    EXPECT_EQ(inv.gpus[0].name, "AMD GPU [1002:73bf]");

    test::TempDir empty;
    LinuxInventorySources none;
    none.sys_root = empty / "sys";
    none.proc_root = empty / "proc";
    none.etc_root = empty / "etc";
    none.run = [](const std::vector<std::string>&, const platform::ProcessOptions&) {
        platform::ProcessResult r;
        r.error = "not found";
        return r;
    };
    none.uname = [] { return UnameInfo{}; };
    none.pci_device_name = [](unsigned, unsigned) { return std::optional<std::string>(); };
    EXPECT_NE(read_linux_inventory(none).error, "");
}

TEST(LinuxInventory, LibpciNamesRealDevices) {
    // The default lookup reads this machine's PCI ID database.
    auto s = tree("linux-desktop");
    s.pci_device_name = nullptr;
    auto inv = read_linux_inventory(s);
    ASSERT_EQ(inv.gpus.size(), 1u);
    EXPECT_NE(inv.gpus[0].name.find("6900"), std::string::npos) << inv.gpus[0].name;
}

TEST(LinuxParsers, LsblkShapes) {
    EXPECT_TRUE(parse_lsblk_json("").empty());
    EXPECT_TRUE(parse_lsblk_json("[]").empty());
    EXPECT_TRUE(parse_lsblk_json(R"({"blockdevices": 3})").empty());
    EXPECT_TRUE(parse_lsblk_json(R"({"blockdevices": [1, null, "x", {"type": 5}]})").empty());
    auto disks = parse_lsblk_json(R"({"blockdevices": [{"name":"vda","model":null,"size":274877906944,
        "rota":true,"tran":null,"serial":null,"type":"disk"}]})");
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].name, "vda");
    EXPECT_EQ(disks[0].size_gb, 256.0);
    EXPECT_EQ(disks[0].bus_type, "");
}

TEST(LinuxParsers, DmidecodeVariants) {
    for (const char* name : {"notebook-lenovo-thinkpad-t480_ChannelA-DIMM0__dmidecode_type16-17-excerpt.txt",
                             "notebook-3q-lap_DIMM0_BANK0__dmidecode_type16-17-excerpt.txt",
                             "desktop-asrock-fm2a75m_ddr3_placeholder-strings__dmidecode_type16-17-excerpt.txt"}) {
        auto text = read(test::fixtures_dir() / "inventory" / "dmidecode" / name);
        auto modules = parse_dmidecode_memory(text);
        ASSERT_FALSE(modules.empty()) << name;
        for (const auto& m : modules) {
            EXPECT_GT(m.capacity_gb, 0.0);
            EXPECT_FALSE(m.manufacturer.empty());
        }
    }
    auto t480 = parse_dmidecode_memory(
        read(test::fixtures_dir() / "inventory/dmidecode/"
                                    "notebook-lenovo-thinkpad-t480_ChannelA-DIMM0__dmidecode_type16-17-"
                                    "excerpt.txt"));
    ASSERT_EQ(t480.size(), 2u);
    EXPECT_EQ(t480[0].channel, "A");
    EXPECT_EQ(t480[1].channel, "B");
    EXPECT_EQ(t480[0].form_factor, "SODIMM");
    EXPECT_EQ(parse_dmidecode_memory("garbage\n\tSize: 8 GB\n").size(), 0u);
}

}  // namespace
}  // namespace velmora::reports
