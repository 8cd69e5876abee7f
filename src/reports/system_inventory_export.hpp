#pragma once
// The system report written as text, a standalone HTML page, a workbook or a
// PDF printed from that page; every format carries what the system page shows.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "reports/export_common.hpp"
#include "reports/system_inventory.hpp"
#include "reports/system_inventory_report.hpp"
#include "reports/xlsx_sheet.hpp"
#include "common/clock.hpp"

namespace velmora::reports {

inline constexpr std::array<const char*, 4> EXPORT_FORMATS = {"txt", "html", "xlsx", "pdf"};

// Builds the report at the moment of export and writes it at `path` in the
// format `fmt` (else the extension; "xls" means "xlsx", "htm" means "html").
// Returns the path; raises ExportError.
std::filesystem::path export_system_inventory(const SystemInventory& inv, std::string_view lang,
                                              const std::filesystem::path& path,
                                              const std::optional<std::string>& fmt = std::nullopt,
                                              const common::Clock& clock = common::system_clock(),
                                              const ProcessRunner& run = {});

// The documents of one report (line feeds; files get the platform's line ending).
std::string render_system_report_text(const SystemReport& report, std::string_view lang);
std::string render_system_report_html(const SystemReport& report, std::string_view lang);
XlsxSheet system_report_sheet(const SystemReport& report, std::string_view lang);

}  // namespace velmora::reports
