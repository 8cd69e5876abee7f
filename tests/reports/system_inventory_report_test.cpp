#include "reports/system_inventory_report.hpp"

#include <gtest/gtest.h>

namespace velmora::reports {
namespace {

const std::string DOT = " \xC2\xB7 ";
const std::string EM = "\xE2\x80\x94";

RamModule dimm(double gb, std::string locator, std::string bank, std::string channel) {
    RamModule m;
    m.capacity_gb = gb;
    m.locator = std::move(locator);
    m.bank = std::move(bank);
    m.channel = std::move(channel);
    m.manufacturer = "Kingston";
    m.memory_type = "DDR4";
    m.form_factor = "DIMM";
    m.speed_mhz = 3600;
    m.configured_mhz = 3200;
    m.part_number = "KF3600C18D4/16GX";
    return m;
}

SystemInventory sample() {
    SystemInventory inv;
    inv.computer_name = "GAMER-PC";
    inv.pc_manufacturer = "ASUS";
    inv.pc_model = "ROG";
    inv.os.caption = "Microsoft Windows 11 Pro";
    inv.os.version = "10.0.22631";
    inv.os.build = "22631";
    inv.os.architecture = "64-bit";
    inv.bios_vendor = "American Megatrends Inc.";
    inv.bios_version = "3002";
    inv.board = {"ASUSTeK COMPUTER INC.", "ROG STRIX B550-F GAMING", "Rev 1.xx", "X"};
    inv.cpu = {"Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz", "GenuineIntel", 8, 8, 3600, "LGA1151"};
    inv.ram.modules = {dimm(16, "ChannelA-DIMM1", "BANK 0", "A"), dimm(16, "ChannelB-DIMM1", "BANK 2", "B")};
    inv.ram.total_gb = 32;
    inv.ram.channel_mode = "dual";
    inv.ram.channel_label = "Dual-channel";
    inv.ram.speeds_mhz = {3200};
    inv.ram.manufacturers = {"Kingston"};
    inv.gpus = {{"NVIDIA GeForce RTX 3080", "NVIDIA", 10.0, "31.0.15.3623", "2023"}};
    inv.disks = {{"Samsung SSD 980 PRO 1TB", "Samsung", 931.5, "NVMe", "SSD", "Healthy", "S1"},
                 {"ST2000DM008", "Seagate", 1863.0, "SATA", "HDD", "Warning", "S2"}};
    return inv;
}

TEST(ChannelI18n, ModesAndDecorations) {
    struct Case {
        const char* lang;
        const char* mode;
        const char* label;
        std::string expected;
    };
    const Case cases[] = {
        {"en", "dual", "Dual-channel", "Dual-channel"},
        {"en", "dual", "Dual-channel (unbalanced)", "Dual-channel (unbalanced)"},
        {"pt", "dual", "Dual-channel (unbalanced)", "Dual-channel (desbalanceado)"},
        {"en", "dual", "Likely dual-channel", "Likely Dual-channel"},
        {"pt", "quad", "Likely quad-channel", "Prov\xC3\xA1vel Quad-channel"},
        {"en", "flex", "Multi-DIMM (unverified channel)", "Multi-DIMM (channel unverified)"},
        {"pt", "flex", "Multi-DIMM (unverified channel)", "Multi-DIMM (canal n\xC3\xA3o confirmado)"},
        {"en", "unknown", "", ""},
        {"en", "weird", "Stored label", "Stored label"},
        {"pt", "single", "Single-channel", "Single-channel"},
    };
    for (const auto& c : cases) EXPECT_EQ(channel_i18n(c.lang, c.mode, c.label), c.expected) << c.mode << c.label;
}

TEST(FormatDimm, PartsAndSlot) {
    EXPECT_EQ(format_dimm(dimm(16, "ChannelA-DIMM1", "BANK 0", "A")),
              "16 GB" + DOT + "DDR4" + DOT + "DIMM" + DOT + "3200 MHz" + DOT + "Kingston" + DOT + "KF3600C18D4/16GX" +
                  DOT + "[CH-A" + DOT + "ChannelA-DIMM1]");
    RamModule bare;
    bare.capacity_gb = 8.5;  // half to even: 8
    EXPECT_EQ(format_dimm(bare), "8 GB");
    bare.bank = "BANK 1";
    EXPECT_EQ(format_dimm(bare), "8 GB" + DOT + "[BANK 1]");
    bare.channel = "CTRL1";
    EXPECT_EQ(format_dimm(bare), "8 GB" + DOT + "[Controller 1" + DOT + "BANK 1]");
    bare.bank.clear();
    bare.channel = "C0A";
    bare.speed_mhz = 2400;
    EXPECT_EQ(format_dimm(bare), "8 GB" + DOT + "2400 MHz" + DOT + "[CH-C0A]");
}

TEST(FormatDisk, MakerHealthAndMedia) {
    DiskInfo d{"Samsung SSD 980 PRO 1TB", "Samsung", 931.5, "NVMe", "SSD", "0", ""};
    EXPECT_EQ(format_disk("pt", d),
              "Samsung SSD 980 PRO 1TB" + DOT + "932 GB" + DOT + "SSD" + DOT + "NVMe" + DOT + "Saud\xC3\xA1vel");
    DiskInfo w{"", "WDC", 465.8, "", "Unspecified", "Warning", ""};
    EXPECT_EQ(format_disk("en", w), EM + DOT + "466 GB" + DOT + "WDC" + DOT + "Warning");
    EXPECT_EQ(format_gpu(GpuInfo{}), EM);
}

TEST(HeroChips, OrderAndTrimming) {
    auto chips = hero_chips("en", sample());
    EXPECT_EQ(chips, (std::vector<std::string>{"i7-9700K CPU", "32 GB RAM", "Dual-channel", "GeForce RTX 3080",
                                               "2794 GB storage"}));
    auto inv = sample();
    inv.cpu.name = "AMD Ryzen 7 5800X 8-Core Processor";
    inv.ram.channel_mode = "flex";
    inv.ram.channel_label = "Multi-DIMM (unverified channel)";
    inv.gpus.clear();
    chips = hero_chips("pt", inv);
    EXPECT_EQ(chips,
              (std::vector<std::string>{"Ryzen 7 5800X 8-Core Processor", "32 GB RAM", "2794 GB armazenamento"}));
    inv.cpu.name = "Apple M2";
    EXPECT_EQ(hero_chips("en", inv).front(), "Apple M2");
    EXPECT_TRUE(hero_chips("en", SystemInventory{}).empty());
}

TEST(BuildReport, FiveSectionsInEnglish) {
    common::ManualClock clock;
    auto r = build_system_report(sample(), "en", clock);
    EXPECT_EQ(r.computer_name, "GAMER-PC");
    EXPECT_EQ(r.model_line, "ASUS" + DOT + "ROG");
    EXPECT_EQ(r.generated_at.size(), 19u);
    ASSERT_EQ(r.sections.size(), 5u);
    const auto& cpu = r.sections[0];
    EXPECT_EQ(cpu.title, "Processor");
    EXPECT_EQ(cpu.rows[2], (std::pair<std::string, std::string>{"Cores / threads", "8 / 8"}));
    EXPECT_EQ(cpu.rows[3].second, "3.60 GHz");
    const auto& ram = r.sections[1];
    EXPECT_EQ(ram.title, "Installed RAM");
    EXPECT_EQ(ram.badge, std::optional<std::string>("Dual-channel"));
    EXPECT_EQ(ram.rows[0].second, "32 GB" + DOT + "3200 MHz" + DOT + "Dual-channel");
    EXPECT_EQ(ram.rows[1].second, "Dual-channel");
    EXPECT_EQ(ram.rows[2].second, "Kingston");
    EXPECT_EQ(ram.rows[3].first, "Module 1");
    EXPECT_EQ(ram.rows[4].first, "Module 2");
    const auto& gpu = r.sections[2];
    ASSERT_EQ(gpu.rows.size(), 4u);
    EXPECT_EQ(gpu.rows[0].first, "GPU");
    EXPECT_EQ(gpu.rows[2].second, "10.0 GB");
    EXPECT_EQ(r.sections[3].rows[1].first, "Disk 2");
    const auto& base = r.sections[4];
    EXPECT_EQ(base.title, "Motherboard & system");
    EXPECT_EQ(base.rows[0].second, "ASUSTeK COMPUTER INC." + DOT + "ROG STRIX B550-F GAMING");
    EXPECT_EQ(base.rows[2].second, "American Megatrends Inc. 3002");
    EXPECT_EQ(base.rows[4].second, "10.0.22631 (22631)");
    EXPECT_EQ(base.rows[5].second, "64-bit");
}

TEST(BuildReport, EmptyValuesPortugueseAndGpuNumbering) {
    auto inv = sample();
    inv.computer_name.clear();
    inv.pc_manufacturer.clear();
    inv.pc_model.clear();
    inv.cpu.cores = 0;
    inv.cpu.max_clock_mhz = 0;
    inv.ram.modules = {dimm(16, "DIMM 0", "BANK 0", ""), dimm(16, "DIMM 1", "BANK 1", "")};
    inv.ram.channel_label = "Likely dual-channel";
    inv.gpus.push_back({"AMD Radeon RX 6600", "", std::nullopt, "", ""});
    inv.disks.clear();
    inv.os.version.clear();
    inv.system_type = "x64-based PC";
    auto r = build_system_report(inv, "pt");
    EXPECT_EQ(r.computer_name, "Este PC");
    EXPECT_EQ(r.model_line, "PC personalizado");
    EXPECT_EQ(r.sections[0].rows[2].second, EM);
    EXPECT_EQ(r.sections[0].rows[3].second, EM);
    EXPECT_EQ(r.sections[1].rows[0].second, "32 GB" + DOT + "3200 MHz" + DOT + "Prov\xC3\xA1vel Dual-channel");
    EXPECT_EQ(r.sections[1].rows[1].second, "Prov\xC3\xA1vel Dual-channel");
    ASSERT_GE(r.chips.size(), 3u);
    EXPECT_EQ(r.chips[2], "Prov\xC3\xA1vel Dual-channel");
    EXPECT_EQ(r.sections[1].badge, std::optional<std::string>("Prov\xC3\xA1vel Dual-channel"));
    EXPECT_EQ(r.sections[1].rows[3].first,
              "M\xC3\xB3"
              "dulo 1");
    const auto& gpu = r.sections[2];
    ASSERT_EQ(gpu.rows.size(), 8u);
    EXPECT_EQ(gpu.rows[0].first, "GPU 1");
    EXPECT_EQ(gpu.rows[4].first, "GPU 2");
    EXPECT_EQ(gpu.rows[5].second, EM);
    EXPECT_EQ(gpu.rows[6].second, "N\xC3\xA3o reportada pelo driver");
    EXPECT_EQ(r.sections[3].rows, (std::vector<std::pair<std::string, std::string>>{{"Disco", EM}}));
    EXPECT_EQ(r.sections[4].rows[4].second, EM);
    EXPECT_EQ(r.sections[4].rows[5].second, "x64-based PC");
}

TEST(BuildReport, FailedInventory) {
    SystemInventory failed;
    failed.error = "Empty PowerShell inventory response";
    auto r = build_system_report(failed, "en");
    EXPECT_TRUE(r.chips.empty());
    ASSERT_EQ(r.sections.size(), 1u);
    EXPECT_EQ(r.sections[0].title, "Could not read inventory");
    EXPECT_EQ(r.sections[0].rows,
              (std::vector<std::pair<std::string, std::string>>{{"Could not read inventory", failed.error}}));
    EXPECT_EQ(r.error, failed.error);
    failed.cpu.name = "Some CPU";
    r = build_system_report(failed, "en");
    EXPECT_EQ(r.sections.size(), 5u);
    EXPECT_FALSE(r.sections[1].badge.has_value());
}

TEST(BuildReport, FlexModeHasNoBadgeOrChip) {
    auto inv = sample();
    inv.ram.channel_mode = "flex";
    inv.ram.channel_label = "Multi-DIMM (unverified channel)";
    auto r = build_system_report(inv, "en");
    EXPECT_EQ(r.sections[1].rows[1].second, "Multi-DIMM (channel unverified)");
    EXPECT_FALSE(r.sections[1].badge.has_value());
    for (const auto& c : r.chips) EXPECT_EQ(c.find("Multi-DIMM"), std::string::npos);
}

}  // namespace
}  // namespace velmora::reports
