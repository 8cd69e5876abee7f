#include "reports/system_inventory.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"
#include "common/text.hpp"
#include "support/test_support.hpp"
#include "reports/system_inventory_detail.hpp"

namespace velmora::reports {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

platform::ProcessResult ran(std::string out, std::string err = "", int code = 0) {
    platform::ProcessResult r;
    r.started = true;
    r.exit_code = code;
    r.out = std::move(out);
    r.err = std::move(err);
    return r;
}

std::string fixture(const std::string& rel) {
    auto data = platform::read_file(test::fixtures_dir() / "inventory" / rel);
    if (!data) throw std::runtime_error("missing fixture " + rel);
    return *data;
}

// A document whose sections are strings of compact JSON, as the script prints it.
std::string wrapped(const json& sections) {
    json outer = json::object();
    for (auto& [k, v] : sections.items()) outer[k] = v.is_null() ? json(nullptr) : json(v.dump());
    return outer.dump();
}

TEST(InventoryScript, IsTheCimScriptLineForLine) {
    const auto& lines = inventory_script_lines();
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(lines.front(), "$ErrorActionPreference = 'SilentlyContinue'");
    EXPECT_EQ(lines[6],
              "  cpu = @(Get-CimInstance Win32_Processor | Select-Object Name, Manufacturer, NumberOfCores, "
              "NumberOfLogicalProcessors, MaxClockSpeed, CurrentClockSpeed, SocketDesignation) | ConvertTo-Json "
              "-Compress");
    EXPECT_EQ(lines[18], "      Size = [uint64]$_.Size");
    EXPECT_EQ(lines[25], "  if ($pd.Count -gt 0) { $out.physicalDisk = ($pd | ConvertTo-Json -Compress) }");
    EXPECT_EQ(lines.back(), "} | ConvertTo-Json -Compress -Depth 6");
    auto argv = inventory_command();
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 5),
              (std::vector<std::string>{"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"}));
    EXPECT_EQ(argv[5], inventory_script());
}

TEST(InventoryWindows, RunsPowerShellWithTheLimitAndDecodesTheDesktop) {
    std::vector<std::string> seen;
    double timeout = 0;
    auto inv = read_windows_inventory([&](const std::vector<std::string>& argv, const platform::ProcessOptions& o) {
        seen = argv;
        timeout = o.timeout_sec;
        return ran(fixture("windows/desktop.json"));
    });
    EXPECT_EQ(seen, inventory_command());
    EXPECT_EQ(timeout, 25.0);
    ASSERT_EQ(inv.error, "");
    EXPECT_EQ(inv.computer_name, "DESKTOP-EHRK1QO");
    EXPECT_EQ(inv.pc_model, "MS-7C37");
    EXPECT_EQ(inv.system_type, "x64-based PC");
    EXPECT_EQ(inv.os.caption, "Microsoft Windows 11 Pro");
    EXPECT_EQ(inv.os.build, "22631");
    EXPECT_EQ(inv.bios_version, "H.C0");
    EXPECT_EQ(inv.board.product, "X570-A PRO (MS-7C37)");
    // One processor arrives as a bare object.
    EXPECT_EQ(inv.cpu.name, "AMD Ryzen 9 5950X 16-Core Processor");
    EXPECT_EQ(inv.cpu.cores, 16);
    EXPECT_EQ(inv.cpu.threads, 32);
    EXPECT_EQ(inv.cpu.max_clock_mhz, 3401);
    EXPECT_EQ(inv.cpu.socket, "AM4");
    ASSERT_EQ(inv.ram.modules.size(), 2u);
    EXPECT_EQ(inv.ram.modules[0].channel, "A");
    EXPECT_EQ(inv.ram.modules[1].channel, "B");
    EXPECT_EQ(inv.ram.modules[0].capacity_gb, 16.0);
    EXPECT_EQ(inv.ram.modules[0].part_number, "F4-3600C16-16GTZRC");
    EXPECT_EQ(inv.ram.modules[0].form_factor, "DIMM");
    EXPECT_EQ(inv.ram.modules[0].memory_type, "DDR4");
    EXPECT_EQ(inv.ram.total_gb, 32.0);
    EXPECT_EQ(inv.ram.channel_mode, "dual");
    EXPECT_EQ(inv.ram.channel_label, "Dual-channel");
    EXPECT_EQ(inv.ram.speeds_mhz, std::vector<int>{3600});
    EXPECT_EQ(inv.ram.manufacturers, std::vector<std::string>{"G Skill Intl"});
    // The basic display adapter is left out; the saturated AdapterRAM reads 4.0 GB.
    ASSERT_EQ(inv.gpus.size(), 1u);
    EXPECT_EQ(inv.gpus[0].name, "NVIDIA GeForce RTX 2060 SUPER");
    EXPECT_EQ(inv.gpus[0].vram_gb, 4.0);
    EXPECT_EQ(inv.gpus[0].manufacturer, "NVIDIA");
    EXPECT_EQ(inv.gpus[0].driver_date, "20220721000000.000000-000");
    // Physical disks win over the drive class; numbers stand where text is expected.
    ASSERT_EQ(inv.disks.size(), 2u);
    EXPECT_EQ(inv.disks[0].name, "Samsung SSD 980 PRO 1TB");
    EXPECT_EQ(inv.disks[0].manufacturer, "Samsung");
    EXPECT_EQ(inv.disks[0].size_gb, 931.5);
    EXPECT_EQ(inv.disks[0].bus_type, "NVMe");
    EXPECT_EQ(inv.disks[0].media_type, "SSD");
    EXPECT_EQ(inv.disks[0].health, "0");
    EXPECT_EQ(inv.disks[1].bus_type, "SATA");
    EXPECT_EQ(inv.disks[1].media_type, "HDD");
    EXPECT_EQ(inv.disks[1].manufacturer, "");
    EXPECT_EQ(inv.disks[1].health, "Warning");
}

TEST(InventoryWindows, LaptopWithTwoProcessorsAndNoPhysicalDisks) {
    auto inv = parse_inventory_output(ran(fixture("windows/laptop.json")));
    ASSERT_EQ(inv.error, "");
    EXPECT_EQ(inv.cpu.name, "Intel(R) Core(TM) i5-7300U CPU @ 2.60GHz");  // only the first row
    EXPECT_EQ(inv.cpu.cores, 2);
    ASSERT_EQ(inv.ram.modules.size(), 2u);  // the module without capacity is dropped
    EXPECT_EQ(inv.ram.modules[0].configured_mhz, 2133);
    EXPECT_EQ(inv.ram.modules[1].configured_mhz, 2400);  // 0 falls back to Speed
    EXPECT_EQ(inv.ram.modules[1].manufacturer, "Unknown");
    EXPECT_EQ(inv.ram.modules[1].capacity_gb, 8.0);  // Capacity given as text
    EXPECT_EQ(inv.ram.modules[0].form_factor, "SODIMM");
    EXPECT_EQ(inv.ram.modules[0].channel, "");
    EXPECT_EQ(inv.ram.channel_mode, "dual");
    EXPECT_EQ(inv.ram.channel_label, "Likely dual-channel");
    EXPECT_EQ(inv.ram.speeds_mhz, (std::vector<int>{2133, 2400}));
    EXPECT_EQ(inv.ram.manufacturers, (std::vector<std::string>{"80AD000080AD", "Unknown"}));
    ASSERT_EQ(inv.gpus.size(), 1u);
    EXPECT_EQ(inv.gpus[0].vram_gb, 1.0);
    EXPECT_EQ(inv.gpus[0].manufacturer, "Intel(R) HD Graphics Family");  // VideoProcessor stands in
    ASSERT_EQ(inv.disks.size(), 1u);
    EXPECT_EQ(inv.disks[0].name, "PC300 NVMe SK hynix 512GB");
    EXPECT_EQ(inv.disks[0].bus_type, "SCSI");
    EXPECT_EQ(inv.disks[0].media_type, "Unspecified");
    EXPECT_EQ(inv.disks[0].health, "");
}

TEST(InventoryWindows, FailuresBecomeTheErrorText) {
    struct Case {
        platform::ProcessResult result;
        std::string error_start;
    };
    platform::ProcessResult not_started;
    not_started.error = "powershell: not found";
    platform::ProcessResult timed_out = ran("");
    timed_out.timed_out = true;
    std::vector<Case> cases = {
        {ran("  \r\n", "  Get-CimInstance : Access denied\r\n", 1), "Get-CimInstance : Access denied"},
        {ran("", ""), "Empty PowerShell inventory response"},
        {ran("[1,2]"), "Unexpected inventory payload"},
        {ran("\"text\""), "Unexpected inventory payload"},
        {ran("{\"cs\": "), "Invalid inventory JSON: "},
        {ran(R"({"cs":"[1,2]"})"), "Unexpected inventory section: cs"},
        {ran(R"({"os":"not json"})"), "Unexpected inventory section: os"},
        {ran(R"({"board":5})"), "Unexpected inventory section: board"},
        {not_started, "powershell: not found"},
        {timed_out, "PowerShell inventory timed out after 25 s"},
    };
    for (const auto& c : cases) {
        auto inv = parse_inventory_output(c.result);
        EXPECT_EQ(inv.error.rfind(c.error_start, 0), 0u) << inv.error;
        EXPECT_LE(inv.error.size(), 300u);
        EXPECT_EQ(inv.cpu.name, "");
        EXPECT_EQ(inv.ram.channel_mode, "");
    }
    std::string long_err(1000, 'x');
    EXPECT_EQ(parse_inventory_output(ran("", long_err)).error, std::string(300, 'x'));
}

TEST(InventoryWindows, WrongShapesAtEveryLevelDoNotCrash) {
    const std::vector<json> docs = {
        json::object(),
        {{"cs", nullptr}, {"os", nullptr}, {"cpu", nullptr}, {"ram", nullptr}, {"physicalDisk", nullptr}},
        {{"cpu", 7}, {"ram", "nope"}, {"gpu", true}, {"disk", {1, 2, "x"}}, {"physicalDisk", {nullptr}}},
        {{"cpu", {{"Name", {1, 2}}, {"NumberOfCores", "many"}, {"MaxClockSpeed", 1e300}}}},
        {{"ram", {{{"Capacity", -5}}, {{"Capacity", "x"}}, {{"Capacity", {{"a", 1}}}}, 3}}},
        {{"ram", {{{"Capacity", 8589934592.0}, {"Speed", "2400.9"}, {"DeviceLocator", 12}, {"FormFactor", 99}}}}},
        {{"gpu", {{{"Name", nullptr}}, {{"Name", "Remote Desktop Display"}}, {{"Name", "X"}, {"AdapterRAM", "1e9"}}}}},
        {{"gpu", {{{"Name", "Y"}, {"AdapterRAM", -1}}, {{"Name", "Z"}, {"AdapterRAM", 67108864}}}}},
        {{"physicalDisk", {{{"Size", "12"}}, {{"FriendlyName", 5}, {"Size", 1e12}, {"BusType", 8}}}}},
    };
    for (const auto& d : docs) {
        auto inv = parse_inventory_output(ran(wrapped(d)));
        EXPECT_EQ(inv.error, "") << d.dump();
    }
    auto inv = parse_inventory_output(ran(wrapped(docs[5])));
    ASSERT_EQ(inv.ram.modules.size(), 1u);
    EXPECT_EQ(inv.ram.modules[0].speed_mhz, 2400);  // truncated toward zero
    EXPECT_EQ(inv.ram.modules[0].locator, "12");
    EXPECT_EQ(inv.ram.modules[0].form_factor, "99");
    EXPECT_EQ(inv.ram.modules[0].memory_type, "Unknown");
    inv = parse_inventory_output(ran(wrapped(docs[7])));
    ASSERT_EQ(inv.gpus.size(), 2u);
    EXPECT_FALSE(inv.gpus[0].vram_gb.has_value());
    EXPECT_FALSE(inv.gpus[1].vram_gb.has_value());  // 64 MiB is not reported
    inv = parse_inventory_output(ran(wrapped(docs[8])));
    ASSERT_EQ(inv.disks.size(), 1u);  // 12 bytes round to 0.0 GB and are dropped
    EXPECT_EQ(inv.disks[0].name, "5");
    EXPECT_EQ(inv.disks[0].bus_type, "RAID");
    EXPECT_EQ(inv.disks[0].media_type, "Unspecified");
    // No memory rows: the total comes from the computer section; mode unknown.
    inv = parse_inventory_output(ran(wrapped({{"cs", {{"TotalPhysicalMemory", "17059287040"}}}, {"ram", nullptr}})));
    EXPECT_EQ(inv.ram.total_gb, 15.9);
    EXPECT_EQ(inv.ram.channel_mode, "unknown");
    EXPECT_EQ(inv.ram.channel_label, "");
    // Sections that are plain objects (not strings) are taken as they are.
    inv = parse_inventory_output(
        ran(json{{"cs", {{"Name", " PC "}}}, {"cpu", {{{"Name", "A"}}, {{"Name", "B"}}}}}.dump()));
    EXPECT_EQ(inv.computer_name, "PC");
    EXPECT_EQ(inv.cpu.name, "A");
    // Deep nesting inside a section is data, not a crash.
    std::string deep = std::string(20000, '[') + std::string(20000, ']');
    inv = parse_inventory_output(ran(json{{"gpu", deep}}.dump()));
    EXPECT_EQ(inv.error, "");
}

TEST(InventoryWindows, TextConversions) {
    auto inv = parse_inventory_output(ran(wrapped(
        {{"cs", {{"Name", "  null "}, {"Manufacturer", "NONE"}, {"Model", 42}, {"SystemType", "\tx64-based PC\n"}}},
         {"board", {{"Manufacturer", "ASUSTeK COMPUTER INC."}, {"Product", "Nonesuch"}}}})));
    EXPECT_EQ(inv.computer_name, "");
    EXPECT_EQ(inv.pc_manufacturer, "");
    EXPECT_EQ(inv.pc_model, "42");
    EXPECT_EQ(inv.system_type, "x64-based PC");
    EXPECT_EQ(inv.board.product, "Nonesuch");
}

TEST(InventoryWindows, TwentyMegabyteOutput) {
    json gpus = json::array();
    std::string filler(11000, 'x');
    for (int i = 0; i < 2000; ++i) gpus.push_back({{"Name", "GPU " + std::to_string(i)}, {"DriverVersion", filler}});
    std::string out = wrapped({{"cpu", {{"Name", "Big"}}}, {"gpu", gpus}});
    ASSERT_GT(out.size(), 20u << 20);
    std::size_t cap = 0;
    auto inv = read_windows_inventory([&](const std::vector<std::string>&, const platform::ProcessOptions& o) {
        cap = o.max_output_bytes;
        return ran(out);
    });
    EXPECT_GE(cap, out.size());
    ASSERT_EQ(inv.error, "");
    EXPECT_EQ(inv.gpus.size(), 2000u);
    EXPECT_EQ(inv.cpu.name, "Big");
}

TEST(InventoryWindows, Latin1OutputIsDecoded) {
    // "Mémoire" in a single-byte code page.
    auto inv = parse_inventory_output(ran(std::string("{\"cs\":\"{\\\"Model\\\":\\\"M\xE9moire\\\"}\"}")));
    ASSERT_EQ(inv.error, "");
    EXPECT_EQ(inv.pc_model.substr(0, 1), "M");
    EXPECT_TRUE(common::is_valid_utf8(inv.pc_model));
#ifndef _WIN32
    EXPECT_EQ(inv.pc_model, "M\xC3\xA9moire");
#endif
}

TEST(InferChannel, LocatorAndBankForms) {
    struct Case {
        const char* locator;
        const char* bank;
        const char* channel;
    };
    const Case cases[] = {
        {"ChannelA-DIMM0", "BANK 0", "A"},
        {"ChannelB-DIMM1", "", "B"},
        {"Channel 1", "", "1"},
        {"ChB-DIMM1", "", "B"},
        {"DIMM_A1", "BANK 0", "A"},
        {"B_DIMM0", "", "B"},
        {"DIMM 0", "BANK A", "A"},
        {"Slot b2", "", "B"},
        {"DIMM 1", "P0 CHANNEL B", "B"},
        {"Controller0-ChannelA-DIMM0", "BANK 0", "C0A"},
        {"Controller1-ChannelA", "BANK 0", "C1A"},
        {"Controller 2", "BANK 0", "CTRL2"},
        {"DIMM 0", "BANK 0", ""},
        {"DIMM1", "BANK1", ""},
        {"MotherBoard", "", ""},
        {"", "", ""},
        {"  ", " ", ""},
        {"Bottom-Slot 1(left)", "", ""},
        {"cha", "", "A"},
        {"chart", "", ""},
        {"XMM1", "CHANNEL D", "D"},
        {"A1_DIMM0", "", "A"},
        // The letter after "dimm" stands alone, not as the start of a word.
        {"DIMM", "BANK 1", ""},
        {"DIMM_CHB", "", "B"},
        {"DIMM Channel C", "", "C"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::_infer_channel(c.locator, c.bank), c.channel) << c.locator << " | " << c.bank;
}

TEST(ChannelMode, Rules) {
    auto mods = [](std::vector<std::pair<double, std::string>> layout) {
        std::vector<RamModule> out;
        for (auto& [gb, ch] : layout) {
            RamModule m;
            m.capacity_gb = gb;
            m.channel = ch;
            out.push_back(m);
        }
        return out;
    };
    struct Case {
        std::vector<RamModule> modules;
        const char* mode;
        const char* label;
    };
    const std::vector<Case> cases = {
        {{}, "unknown", ""},
        {mods({{0.0, "A"}}), "unknown", ""},
        {mods({{16, "A"}, {16, "B"}}), "dual", "Dual-channel"},
        {mods({{8, "A"}, {16, "B"}}), "dual", "Dual-channel (unbalanced)"},
        {mods({{16, ""}, {16, ""}}), "dual", "Likely dual-channel"},
        {mods({{8, ""}, {16, ""}}), "flex", "Multi-DIMM (unverified channel)"},
        {mods({{8, ""}, {8, ""}, {8, ""}, {8, ""}}), "quad", "Likely quad-channel"},
        {mods({{8, "A"}, {8, "A"}}), "single", "Single-channel"},
        {mods({{8, ""}}), "single", "Single-channel"},
        {mods({{8, "A"}, {8, "B"}, {8, "C"}}), "triple", "Triple-channel"},
        {mods({{8, "A"}, {8, "B"}, {8, "C"}, {16, "D"}}), "quad", "Quad-channel (unbalanced)"},
        {mods({{8, "C0A"}, {8, "C1A"}, {8, ""}}), "dual", "Dual-channel"},
        {mods({{8, "A"}, {16, ""}}), "single", "Single-channel"},
    };
    for (const auto& c : cases) {
        auto [mode, label] = detail::_channel_mode(c.modules);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(label, c.label);
    }
}

TEST(BytesToGb, HalfEvenOnOneDecimal) {
    EXPECT_EQ(bytes_to_gb(4293918720.0), 4.0);
    EXPECT_EQ(bytes_to_gb(17179869184.0), 16.0);
    EXPECT_EQ(bytes_to_gb(0), 0.0);
    EXPECT_EQ(bytes_to_gb(-1), 0.0);
    EXPECT_EQ(round1(0.25), 0.2);
    EXPECT_EQ(round1(0.35), 0.3);  // 0.35 is 0.34999… in binary
}

TEST(InventoryCache, GoodReadsAreKeptFailedOnesRetried) {
    reset_system_inventory_cache();
    int calls = 0;
    std::string next_error = "PowerShell said no";
    auto reader = [&] {
        ++calls;
        SystemInventory inv;
        inv.error = next_error;
        if (inv.error.empty()) inv.computer_name = "PC" + std::to_string(calls);
        return inv;
    };
    EXPECT_EQ(read_system_inventory(false, reader).error, "PowerShell said no");
    EXPECT_EQ(read_system_inventory(false, reader).error, "PowerShell said no");
    EXPECT_EQ(calls, 2);  // a failed read is never served
    next_error.clear();
    EXPECT_EQ(read_system_inventory(false, reader).computer_name, "PC3");
    EXPECT_EQ(read_system_inventory(false, reader).computer_name, "PC3");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(read_system_inventory(true, reader).computer_name, "PC4");
    EXPECT_EQ(calls, 4);
    next_error = "later failure";
    EXPECT_EQ(read_system_inventory(true, reader).error, "later failure");
    EXPECT_EQ(calls, 5);
    auto thrower = []() -> SystemInventory { throw std::runtime_error("boom"); };
    EXPECT_EQ(read_system_inventory(false, thrower).error, "boom");
    auto wordy = [] {
        SystemInventory inv;
        inv.error = std::string(299, 'x') + "\xC3\xA9tail";
        return inv;
    };
    EXPECT_EQ(read_system_inventory(false, wordy).error, std::string(299, 'x') + "\xC3\xA9");
    reset_system_inventory_cache();
}

}  // namespace
}  // namespace velmora::reports

namespace velmora::reports {
namespace {

// The reader of this very machine: PowerShell under Windows (none under Wine,
// which must end in an error text), the kernel's files under Linux.
TEST(InventoryThisMachine, NeverThrowsAndFollowsTheCacheRule) {
    reset_system_inventory_cache();
    SystemInventory first = read_system_inventory(true);
    RecordProperty("inventory_error", first.error);
#ifdef _WIN32
    if (!first.error.empty()) {
        EXPECT_LE(first.error.size(), 300u);
        EXPECT_EQ(first.cpu.name, "");
    }
#else
    ASSERT_EQ(first.error, "");
    EXPECT_NE(first.cpu.name, "");
    EXPECT_GT(first.cpu.threads, 0);
    EXPECT_GT(first.ram.total_gb, 0.0);
    EXPECT_NE(first.os.caption, "");
    SystemInventory again = read_system_inventory();
    EXPECT_EQ(again.cpu.name, first.cpu.name);
#endif
    reset_system_inventory_cache();
}

}  // namespace
}  // namespace velmora::reports
