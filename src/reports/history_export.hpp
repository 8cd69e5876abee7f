#pragma once
// Analysis history records as a text report, a print-friendly HTML page or a
// JSON document; also the record time format and kind labels of the history page.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/history.hpp"
#include "reports/export_common.hpp"
#include "common/clock.hpp"

namespace velmora::reports {

inline constexpr std::array<const char*, 3> HISTORY_EXPORT_FORMATS = {"txt", "html", "json"};

// Local time of `ts`, DD/MM/YYYY HH:MM:SS.
std::string format_timestamp(double ts);
// The catalogue label of a record kind ("manual" for unknown kinds).
std::string kind_label(std::string_view lang, std::string_view kind);
// The metric line of a detector event, or absent.
std::optional<std::string> metric_line(std::string_view lang, const ai::AnalysisRecord& record);

// Writes `records` in the order given and returns `path`. Raises ExportError
// ("Unsupported export format: …" before anything is written, or the write error).
std::filesystem::path export_history_records(const std::vector<ai::AnalysisRecord>& records, std::string_view lang,
                                             const std::filesystem::path& path,
                                             const std::optional<std::string>& fmt = std::nullopt,
                                             const common::Clock& clock = common::system_clock());

// The three documents (line feeds; files get the platform's line ending).
std::string render_history_text(const std::vector<ai::AnalysisRecord>& records, std::string_view lang,
                                const std::string& generated);
std::string render_history_html(const std::vector<ai::AnalysisRecord>& records, std::string_view lang,
                                const std::string& generated);
std::string render_history_json(const std::vector<ai::AnalysisRecord>& records, std::string_view lang,
                                const std::string& generated);

}  // namespace velmora::reports
