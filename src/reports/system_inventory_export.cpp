#include "reports/system_inventory_export.hpp"

#include "reports/pdf_print.hpp"
#include "reports/report_text.hpp"
#include "platform/atomic_file.hpp"
#include "common/text.hpp"

namespace velmora::reports {
namespace fs = std::filesystem;
namespace {

// The system report's own rules: the chips under the heading, one card a
// section with its table of rows.
const char* const REPORT_RULES = R"(.sub { color: var(--muted); margin: 0 0 6px; }
.meta { color: var(--muted); font-size: 0.85rem; margin-bottom: 18px; }
.chips { display: flex; flex-wrap: wrap; gap: 8px; margin: 12px 0 20px; }
.chip {
  border: 1px solid var(--border);
  background: #eef1f4;
  border-radius: 8px;
  padding: 4px 10px;
  font-size: 0.85rem;
}
.card {
  background: var(--card);
  border: 1px solid var(--border);
  border-radius: 12px;
  padding: 14px 18px 8px;
  margin-bottom: 14px;
}
h2 { margin: 0 0 10px; font-size: 1.05rem; display: flex; align-items: center; gap: 10px; }
.badge {
  font-size: 0.75rem;
  border: 1px solid var(--accent);
  color: var(--accent);
  border-radius: 8px;
  padding: 2px 8px;
  font-weight: 600;
}
table { width: 100%; border-collapse: collapse; }
th, td {
  text-align: left;
  vertical-align: top;
  padding: 8px 0;
  border-bottom: 1px solid var(--border);
  font-size: 0.92rem;
}
tr:last-child th, tr:last-child td { border-bottom: none; }
th { width: 38%; color: var(--muted); font-weight: 500; }
td { text-align: right; }
)";

}  // namespace

std::string render_system_report_text(const SystemReport& r, std::string_view lang) {
    std::string out;
    out += r.app_name + "\n";
    out += tr(lang, "system_title") + "\n";
    out += std::string(60, '=') + "\n\n";
    out += r.computer_name + "\n";
    out += r.model_line + "\n";
    if (!r.os_caption.empty()) out += r.os_caption + "\n";
    if (!r.chips.empty()) out += common::join(r.chips, SEP) + "\n";
    out += "\n" + tr(lang, "system_export_generated") + ": " + r.generated_at + "\n\n";
    for (const auto& s : r.sections) {
        std::string head = s.title;
        if (s.badge) head += " [" + *s.badge + "]";
        out += head + "\n" + std::string(char_count(head), '-') + "\n";
        for (const auto& [label, value] : s.rows) out += label + ": " + value + "\n";
        out += "\n";
    }
    return rstrip(out) + "\n";
}

std::string render_system_report_html(const SystemReport& r, std::string_view lang) {
    const std::string title = tr(lang, "system_title");
    std::string out;
    out += html_page_start(lang, title, report_page_css(REPORT_RULES));
    out += "<h1>" + html_text(r.computer_name) + "</h1>\n";
    out += "<p class=\"sub\">" + html_text(r.model_line) + "</p>\n";
    if (!r.os_caption.empty()) out += "<p class=\"sub\">" + html_text(r.os_caption) + "</p>\n";
    out += "<p class=\"meta\">" +
           html_text(r.app_name + SEP + title + SEP + tr(lang, "system_export_generated") + ": " + r.generated_at) +
           "</p>\n";
    out += "<div class=\"chips\">";
    for (const auto& chip : r.chips) out += "<span class=\"chip\">" + html_text(chip) + "</span>";
    out += "</div>\n";
    for (const auto& s : r.sections) {
        out += "<section class=\"card\">\n<h2>" + html_text(s.title);
        if (s.badge) out += "<span class=\"badge\">" + html_text(*s.badge) + "</span>";
        out += "</h2>\n<table>\n";
        for (const auto& [label, value] : s.rows)
            out += "<tr><th>" + html_text(label) + "</th><td>" + html_text(value) + "</td></tr>\n";
        out += "</table>\n</section>\n";
    }
    out += "</div>\n</body>\n</html>\n";
    return out;
}

XlsxSheet system_report_sheet(const SystemReport& r, std::string_view lang) {
    XlsxSheet sheet;
    const std::string title = tr(lang, "system_title");
    sheet.name = cut_chars(title, 31);
    sheet.column_widths = {36, 72};
    sheet.rows.push_back({{r.app_name, true}, {title, false}});
    sheet.rows.push_back({{tr(lang, "system_export_generated"), false}, {r.generated_at, false}});
    sheet.rows.push_back({{tr(lang, "system_this_pc"), false}, {r.computer_name, false}});
    sheet.rows.push_back({{tr(lang, "system_custom_pc"), false}, {r.model_line, false}});
    if (!r.os_caption.empty()) sheet.rows.push_back({{tr(lang, "system_os"), false}, {r.os_caption, false}});
    if (!r.chips.empty())
        sheet.rows.push_back({{tr(lang, "system_export_summary"), false}, {common::join(r.chips, SEP), false}});
    sheet.rows.push_back({});
    for (const auto& s : r.sections) {
        std::string head = s.title;
        if (s.badge) head += " (" + *s.badge + ")";
        sheet.rows.push_back({{head, true}});
        sheet.rows.push_back({{tr(lang, "system_export_field"), true}, {tr(lang, "system_export_value"), true}});
        for (const auto& [label, value] : s.rows) sheet.rows.push_back({{label, false}, {value, false}});
        sheet.rows.push_back({});
    }
    return sheet;
}

fs::path export_system_inventory(const SystemInventory& inv, std::string_view lang, const fs::path& path,
                                 const std::optional<std::string>& fmt, const common::Clock& clock,
                                 const ProcessRunner& run) {
    const std::string kind =
        resolve_export_format(path, fmt, {"txt", "html", "xlsx", "pdf"}, {{"xls", "xlsx"}, {"htm", "html"}});
    const SystemReport report = build_system_report(inv, lang, clock);
    if (kind == "txt") {
        write_export_file(path, platform::to_native_newlines(render_system_report_text(report, lang)));
    } else if (kind == "html") {
        write_export_file(path, platform::to_native_newlines(render_system_report_html(report, lang)));
    } else if (kind == "xlsx") {
        write_xlsx(path, system_report_sheet(report, lang));
    } else {
        print_html_to_pdf(platform::to_native_newlines(render_system_report_html(report, lang)), path,
                          SYSTEM_REPORT_PDF, run);
    }
    return path;
}

}  // namespace velmora::reports
