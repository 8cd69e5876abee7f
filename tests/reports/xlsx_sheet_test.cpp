// The workbooks, read back through their XML parts.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "reports/ai_console_export.hpp"
#include "reports/system_inventory_export.hpp"
#include "reports/report_text.hpp"
#include "reports/xlsx_sheet.hpp"
#include "platform/atomic_file.hpp"
#include "common/text.hpp"
#include "exports_test_data.hpp"
#include "platform/child_process.hpp"
#include "support/test_support.hpp"

namespace velmora::reports {
namespace {
namespace fs = std::filesystem;
using testdata::clock_at;
using testdata::GENERATED_AT;

std::string part(const fs::path& book, const std::string& name) {
    auto r = platform::run_process({"unzip", "-p", book.string(), name});
    EXPECT_TRUE(r.started && r.exit_code == 0) << name << ": " << r.err;
    return r.out;
}

std::string xml_text(std::string s) {
    s = common::replace_all(s, "&lt;", "<");
    s = common::replace_all(s, "&gt;", ">");
    s = common::replace_all(s, "&quot;", "\"");
    s = common::replace_all(s, "&apos;", "'");
    return common::replace_all(s, "&amp;", "&");
}

// The workbook as rows of (text, bold) cells, from the sheet and the shared strings.
struct Book {
    std::string sheet_name;
    std::map<std::string, std::pair<std::string, bool>> cells;  // "A1" → text, bold
    std::string sheet_xml;
    std::string cell(const std::string& ref) const {
        auto it = cells.find(ref);
        return it == cells.end() ? std::string() : it->second.first;
    }
    bool bold(const std::string& ref) const {
        auto it = cells.find(ref);
        return it != cells.end() && it->second.second;
    }
};

// The text between `open` and `close` after `from`, or absent.
std::optional<std::string> between(const std::string& s, std::size_t& from, const std::string& open,
                                   const std::string& close) {
    auto a = s.find(open, from);
    if (a == std::string::npos) return std::nullopt;
    a += open.size();
    auto b = s.find(close, a);
    if (b == std::string::npos) return std::nullopt;
    from = b + close.size();
    return s.substr(a, b - a);
}

Book read_book(const fs::path& path) {
    Book b;
    std::string workbook = part(path, "xl/workbook.xml");
    std::size_t pos = 0;
    b.sheet_name = xml_text(between(workbook, pos, "<sheet name=\"", "\"").value_or(""));
    std::vector<std::string> strings;
    // Shared strings exist only when the writer keeps rows in memory.
    auto listed = platform::run_process({"unzip", "-l", path.string()});
    std::string shared = listed.out.find("xl/sharedStrings.xml") != std::string::npos
                             ? part(path, "xl/sharedStrings.xml")
                             : std::string();
    pos = 0;
    while (auto item = between(shared, pos, "<si>", "</si>")) {
        std::size_t p = 0;
        auto t = between(*item, p, "<t", "</t>");
        std::string text = t ? t->substr(t->find('>') + 1) : "";
        strings.push_back(xml_text(text));
    }
    b.sheet_xml = part(path, "xl/worksheets/sheet1.xml");
    pos = 0;
    while (auto cell = between(b.sheet_xml, pos, "<c r=\"", "</c>")) {
        std::string ref = cell->substr(0, cell->find('"'));
        bool bold = cell->find(" s=\"") != std::string::npos;
        std::size_t p = 0;
        if (cell->find("t=\"inlineStr\"") != std::string::npos) {
            auto t = between(*cell, p, "<t", "</t>");
            b.cells[ref] = {t ? xml_text(t->substr(t->find('>') + 1)) : "?", bold};
            continue;
        }
        auto v = between(*cell, p, "<v>", "</v>");
        if (cell->find("t=\"s\"") == std::string::npos || !v) {
            b.cells[ref] = {"<not a text cell>", bold};
            continue;
        }
        std::size_t index = std::stoul(*v);
        b.cells[ref] = {index < strings.size() ? strings[index] : "?", bold};
    }
    return b;
}

TEST(XlsxExport, ConsoleWorkbook) {
    test::TempDir dir;
    auto clock = clock_at(GENERATED_AT);
    for (std::string lang : {"en", "pt"}) {
        fs::path p = dir / ("console_" + lang + ".xls");  // ".xls" means a workbook at that very path
        EXPECT_EQ(export_ai_console(testdata::console_log(), lang, p, std::nullopt, clock), p);
        Book b = read_book(p);
        const std::string title = lang == "en" ? "AI Diagnostics" : "Diagn\xC3\xB3stico IA";
        EXPECT_EQ(b.sheet_name, title);
        EXPECT_EQ(b.cell("A1"), "Velmora");
        EXPECT_TRUE(b.bold("A1"));
        EXPECT_EQ(b.cell("B1"), title);
        EXPECT_FALSE(b.bold("B1"));
        EXPECT_EQ(b.cell("A2"), lang == "en" ? "Generated at" : "Gerado em");
        EXPECT_EQ(b.cell("B2"), local_time(GENERATED_AT, "%d/%m/%Y %H:%M:%S"));
        EXPECT_EQ(b.cell("A3"), "");
        EXPECT_EQ(b.cell("A4"), lang == "en" ? "Line" : "Linha");
        EXPECT_TRUE(b.bold("A4"));
        EXPECT_EQ(b.cell("A5"), "[12:00:01] Velmora ready.");
        EXPECT_EQ(b.cell("A7"), "=SUM(A1:A2) stays text");  // a text cell, never a formula
        EXPECT_EQ(b.cell("A8"), "");                        // the blank log line stays an empty row
        EXPECT_EQ(b.cell("A11"), "TIP: lower the resolution scale.");
        EXPECT_EQ(b.cell("A12"), "");  // trailing blank lines are gone
        EXPECT_EQ(b.sheet_xml.find("<f>"), std::string::npos);
        EXPECT_NE(b.sheet_xml.find("<col min=\"1\" max=\"1\" width=\"100."), std::string::npos);
        EXPECT_NE(b.sheet_xml.find("<col min=\"2\" max=\"2\" width=\"40."), std::string::npos);
    }
    export_ai_console(std::nullopt, "en", dir / "empty.xlsx", std::nullopt, clock);
    EXPECT_EQ(read_book(dir / "empty.xlsx").cell("A5"), "\xE2\x80\x94");
}

TEST(XlsxExport, InventoryWorkbook) {
    test::TempDir dir;
    auto clock = clock_at(GENERATED_AT);
    export_system_inventory(testdata::inventory(), "pt", dir / "inventory.xlsx", std::nullopt, clock);
    Book b = read_book(dir / "inventory.xlsx");
    EXPECT_EQ(b.sheet_name, "Meu sistema");
    EXPECT_EQ(b.cell("A1"), "Velmora");
    EXPECT_TRUE(b.bold("A1"));
    EXPECT_EQ(b.cell("B1"), "Meu sistema");
    EXPECT_EQ(b.cell("A2"), "Gerado em");
    EXPECT_EQ(b.cell("B2"), local_time(GENERATED_AT, "%Y-%m-%d %H:%M:%S"));
    EXPECT_EQ(b.cell("A3"), "Este PC");
    EXPECT_EQ(b.cell("B3"), "GAMER-PC");
    EXPECT_EQ(b.cell("A4"), "PC personalizado");
    EXPECT_EQ(b.cell("B4"), "ASUS \xC2\xB7 ROG Strix G15");
    EXPECT_EQ(b.cell("A5"), "Sistema operacional");
    EXPECT_EQ(b.cell("A6"), "Resumo");
    EXPECT_EQ(b.cell("A7"), "");
    EXPECT_EQ(b.cell("A8"), "Processador");
    EXPECT_TRUE(b.bold("A8"));
    EXPECT_EQ(b.cell("A9"), "Campo");
    EXPECT_EQ(b.cell("B9"), "Valor");
    EXPECT_TRUE(b.bold("A9") && b.bold("B9"));
    EXPECT_EQ(b.cell("A10"), "Processador");
    EXPECT_FALSE(b.bold("A10"));
    EXPECT_EQ(b.cell("B12"), "8 / 16");
    // Processor: title, header, five rows, blank → RAM starts at row 16.
    EXPECT_EQ(b.cell("A16"), "Mem\xC3\xB3ria instalada (Dual-channel)");
    EXPECT_NE(b.sheet_xml.find("<col min=\"1\" max=\"1\" width=\"36."), std::string::npos);
    EXPECT_NE(b.sheet_xml.find("<col min=\"2\" max=\"2\" width=\"72."), std::string::npos);

    export_system_inventory(testdata::inventory(), "en", dir / "inventory_en.xlsx", std::nullopt, clock);
    Book en = read_book(dir / "inventory_en.xlsx");
    EXPECT_EQ(en.sheet_name, "My system");
    EXPECT_EQ(en.cell("A16"), "Installed RAM (Dual-channel)");
    EXPECT_EQ(en.cell("A9"), "Field");
}

TEST(XlsxSheetWriter, LongNamesAndHostileText) {
    test::TempDir dir;
    XlsxSheet sheet;
    sheet.name = "A console title that is longer than thirty-one characters";
    sheet.rows = {{{"=1+1", false}, {"<&>\"'", true}}, {}, {{std::string(40000, 'y'), false}}, {{"ok\x01", false}}};
    write_xlsx(dir / "s.xlsx", sheet);
    Book b = read_book(dir / "s.xlsx");
    EXPECT_EQ(b.sheet_name, "A console title that is longer ");
    EXPECT_EQ(b.sheet_name.size(), 31u);
    EXPECT_EQ(b.cell("A1"), "=1+1");
    EXPECT_EQ(b.cell("B1"), "<&>\"'");
    EXPECT_EQ(b.cell("A3").size(), 32767u);                  // a cell's limit
    EXPECT_EQ(b.sheet_xml.find('\x01'), std::string::npos);  // XML 1.0 has no place for it
    EXPECT_EQ(b.sheet_xml.find("<f>"), std::string::npos);
}

}  // namespace
}  // namespace velmora::reports
