#pragma once
// Inputs shared by the export tests and goldens.
#include <string>
#include <vector>

#include "ai/history.hpp"
#include "reports/system_inventory.hpp"
#include "common/clock.hpp"

namespace velmora::reports::testdata {

inline constexpr double GENERATED_AT = 1700000000.0;

inline common::ManualClock clock_at(double t) { return common::ManualClock(t); }

inline SystemInventory inventory() {
    SystemInventory inv;
    inv.computer_name = "GAMER-PC";
    inv.pc_manufacturer = "ASUS";
    inv.pc_model = "ROG Strix G15";
    inv.system_type = "x64-based PC";
    inv.os = {"Microsoft Windows 11 Pro", "10.0.22631", "22631", "64-bit"};
    inv.bios_vendor = "American Megatrends Inc.";
    inv.bios_version = "3002";
    inv.board = {"ASUSTeK COMPUTER INC.", "ROG STRIX B550-F GAMING", "Rev 1.xx", "210485877600123"};
    inv.cpu = {"AMD Ryzen 7 5800X 8-Core Processor", "AuthenticAMD", 8, 16, 3801, "AM4"};
    RamModule a{"Kingston", "KF3600C18D4/16GX", 16.0, 3600, 3200, "DIMM_A1", "BANK 0", "A", "DIMM", "DDR4"};
    RamModule b{"Kingston", "KF3600C18D4/16GX", 16.0, 3600, 3200, "DIMM_B1", "BANK 0", "B", "DIMM", "DDR4"};
    inv.ram.modules = {a, b};
    inv.ram.total_gb = 32.0;
    inv.ram.channel_mode = "dual";
    inv.ram.channel_label = "Dual-channel";
    inv.ram.speeds_mhz = {3200};
    inv.ram.manufacturers = {"Kingston"};
    inv.gpus = {{"NVIDIA GeForce RTX 3070", "NVIDIA", 8.0, "31.0.15.3623", "20230609000000.000000-000"}};
    inv.disks = {{"Samsung SSD 980 PRO 1TB", "Samsung", 931.5, "NVMe", "SSD", "Healthy", "S5GX"},
                 {"ST2000DM008-2FR102", "", 1863.0, "SATA", "HDD", "Warning", "ZFL1"}};
    return inv;
}

inline std::vector<ai::AnalysisRecord> records() {
    std::vector<ai::AnalysisRecord> out;
    ai::AnalysisRecord r;
    r.id = "0a1b2c3d4e5f";
    r.timestamp = 1699999000.25;
    r.game = "R&D <Beta>.exe";
    r.kind = "fps_drop";
    r.source = "Google Gemini";
    r.text = "The GPU hit 99% while the CPU waited.\n\nTIP: lower the shadow quality.";
    r.figures.fps_before = 144.0;
    r.figures.fps_after = 61.0;
    r.figures.drop_pct = 57.6;
    out.push_back(r);
    r = {};
    r.id = "111111111111";
    r.timestamp = 1699990000.0;
    r.game = "cs2.exe";
    r.kind = "fps_drop";
    r.text = "Frame rate fell to nothing.";
    r.figures.fps_before = 300.0;
    r.figures.drop_pct = 100.0;
    out.push_back(r);
    r = {};
    r.id = "222222222222";
    r.timestamp = 1699980000.0;
    r.game = "eldenring.exe";
    r.kind = "hitch";
    r.source = "Local analysis";
    r.text = "Shader compilation stutter.\n\nTIP: let the shaders build once.";
    r.figures = ai::EventFigures::of_hitch(6.9, 41.3, 5.9855);
    out.push_back(r);
    r = {};
    r.id = "333333333333";
    r.timestamp = 1699970000.0;
    r.game = "\xE2\x80\x94";
    r.kind = "manual";
    r.source = "Free online AI";
    r.text = "\n\n  All good.  \n\n";
    r.figures.fps_before = 60.0;
    out.push_back(r);
    r = {};
    r.id = "444444444444";
    r.timestamp = 1699960000.0;
    r.game = "\xE2\x80\x94";
    r.kind = "speed_test";
    r.source = "Speed test";
    r.text = "Download: 512.3 Mbps\nUpload: 48.0 Mbps";
    out.push_back(r);
    return out;
}

inline std::string console_log() {
    return "[12:00:01] Velmora ready.\n"
           "[12:00:05] FPS drop detected: 144 \xE2\x86\x92 61 (\xE2\x88\x92"
           "58%). Analyzing cause...\n"
           "=SUM(A1:A2) stays text\n"
           "\n"
           "[Local analysis] GPU bound.\n"
           "\n"
           "TIP: lower the resolution scale.\n\n\n";
}

}  // namespace velmora::reports::testdata
