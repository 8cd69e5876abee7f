#pragma once
// The AI console's log as a text file, an HTML page, a workbook or a PDF.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "reports/export_common.hpp"
#include "reports/system_inventory.hpp"  // ProcessRunner
#include "common/clock.hpp"

namespace velmora::reports {

inline constexpr std::array<const char*, 4> AI_CONSOLE_EXPORT_FORMATS = {"txt", "html", "xlsx", "pdf"};

// Writes the log at `path` in the format `fmt` (else the extension; "xls"
// means "xlsx", "htm" means "html") and returns the path. `clock` gives the
// generation time; `run` starts the PDF browser (run_process by default).
// Raises ExportError.
std::filesystem::path export_ai_console(const std::optional<std::string>& content, std::string_view lang,
                                        const std::filesystem::path& path,
                                        const std::optional<std::string>& fmt = std::nullopt,
                                        const common::Clock& clock = common::system_clock(),
                                        const ProcessRunner& run = {});

// The HTML page (line feeds; the file gets the platform's line ending).
std::string render_html(std::string_view text, std::string_view lang, std::string_view generated);

}  // namespace velmora::reports
