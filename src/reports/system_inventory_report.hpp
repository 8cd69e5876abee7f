#pragma once
// The inventory as a display-ready report in the user's language: a title
// block, up to five hero chips and five labelled sections. The system page
// and every inventory export render this same model.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reports/system_inventory.hpp"
#include "common/clock.hpp"

namespace velmora::reports {

struct ReportSection {
    std::string title;
    std::vector<std::pair<std::string, std::string>> rows;  // (label, value) in display order
    std::optional<std::string> badge;                       // shown beside the title
};

struct SystemReport {
    std::string computer_name;
    std::string model_line;
    std::string os_caption;
    std::vector<std::string> chips;  // at most five
    std::vector<ReportSection> sections;
    std::string generated_at;  // local time, YYYY-MM-DD HH:MM:SS
    std::string error;         // the inventory's error
    std::string app_name = "Velmora";
};

// `clock` gives the generation time (the real clock by default).
SystemReport build_system_report(const SystemInventory& inv, std::string_view lang,
                                 const common::Clock& clock = common::system_clock());
std::vector<std::string> hero_chips(std::string_view lang, const SystemInventory& inv);
std::string channel_i18n(std::string_view lang, std::string_view mode, std::string_view fallback_label);
std::string format_dimm(const RamModule& module);
std::string format_gpu(const GpuInfo& gpu);
std::string format_disk(std::string_view lang, const DiskInfo& disk);

}  // namespace velmora::reports
