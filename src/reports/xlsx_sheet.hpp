#pragma once
// One-sheet workbooks of text cells, the shape every XLSX export here needs.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::reports {

struct XlsxCell {
    std::string text;
    bool bold = false;
};
using XlsxRow = std::vector<XlsxCell>;  // an empty row stays empty

struct XlsxSheet {
    std::string name;                   // cut to 31 characters when written
    std::vector<double> column_widths;  // character units, column A first
    std::vector<XlsxRow> rows;
};

// Writes the workbook at `path`; every cell is a text cell (a text that starts
// with "=" stays text). Raises ExportError; no partial target file is left.
void write_xlsx(const std::filesystem::path& path, const XlsxSheet& sheet);

}  // namespace velmora::reports
