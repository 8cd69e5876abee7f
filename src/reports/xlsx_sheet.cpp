#include "reports/xlsx_sheet.hpp"

#include "reports/export_common.hpp"
#include "reports/report_text.hpp"
#include "platform/atomic_file.hpp"
#include "common/text.hpp"

#include <xlsxwriter.h>

namespace velmora::reports {
namespace fs = std::filesystem;

namespace {

// Sheet names may not hold these characters; titles never should, but a
// translated title must not break the workbook.
std::string sheet_name(const std::string& raw) {
    std::string name;
    for (char c : common::repair_utf8(raw)) {
        if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\') c = ' ';
        name += c;
    }
    name = common::trim(name);
    // A sheet name may not start with an apostrophe.
    while (!name.empty() && name.front() == '\'') name.erase(0, 1);
    name = cut_chars(name, 31);
    return name.empty() ? "Sheet1" : name;
}

// Cells hold at most 32767 characters; longer texts are cut there.
std::string cell_text(const std::string& raw) { return cut_chars(common::repair_utf8(raw), 32767); }

}  // namespace

void write_xlsx(const fs::path& path, const XlsxSheet& sheet) {
    check_export_folder(path);
    ScopedTempDir temp("velmora-xlsx-");
    const fs::path book_path = temp.path() / "book.xlsx";
    const std::string book_name = path_utf8(book_path);
    const std::string temp_dir = path_utf8(temp.path());

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(temp_dir.c_str());
    lxw_workbook* book = workbook_new_opt(book_name.c_str(), &options);
    if (!book) throw ExportError("Could not create the workbook");
    const std::string name = sheet_name(sheet.name);
    lxw_worksheet* ws = workbook_add_worksheet(book, name.c_str());
    lxw_format* bold = workbook_add_format(book);
    if (!ws || !bold) {
        workbook_close(book);
        throw ExportError("Could not create the worksheet");
    }
    format_set_bold(bold);
    for (std::size_t c = 0; c < sheet.column_widths.size(); ++c)
        worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), sheet.column_widths[c], nullptr);

    lxw_error err = LXW_NO_ERROR;
    for (std::size_t r = 0; r < sheet.rows.size() && err == LXW_NO_ERROR; ++r) {
        if (r >= LXW_ROW_MAX) {
            err = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
            break;
        }
        const auto& row = sheet.rows[r];
        for (std::size_t c = 0; c < row.size() && err == LXW_NO_ERROR; ++c) {
            const std::string text = cell_text(row[c].text);
            if (text.empty() && !row[c].bold) continue;
            // Always a string cell: worksheet_write_string never reads "=…" as a formula.
            err = worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), text.c_str(),
                                         row[c].bold ? bold : nullptr);
        }
    }
    lxw_error close_err = workbook_close(book);
    if (err != LXW_NO_ERROR) throw ExportError(std::string("Could not fill the workbook: ") + lxw_strerror(err));
    if (close_err != LXW_NO_ERROR)
        throw ExportError(std::string("Could not write the workbook: ") + lxw_strerror(close_err));
    auto bytes = platform::read_file(book_path);
    if (!bytes) throw ExportError("Could not read the workbook back");
    write_export_file(path, *bytes);
}

}  // namespace velmora::reports
