#include "reports/ai_console_export.hpp"

#include "reports/pdf_print.hpp"
#include "reports/report_text.hpp"
#include "reports/xlsx_sheet.hpp"
#include "platform/atomic_file.hpp"
#include "common/text.hpp"

namespace velmora::reports {
namespace fs = std::filesystem;
namespace {

const char* const CONSOLE_CSS = R"(:root {
  --bg: #f6f7f9;
  --text: #1a1d21;
  --muted: #5c6570;
  --border: #d8dde3;
  --card: #ffffff;
}
* { box-sizing: border-box; }
body {
  margin: 0;
  font-family: "Segoe UI", Tahoma, Consolas, monospace;
  color: var(--text);
  background: var(--bg);
  line-height: 1.45;
}
.wrap { max-width: 900px; margin: 0 auto; padding: 28px 20px 48px; }
h1 { font-family: "Segoe UI", Tahoma, sans-serif; font-size: 1.5rem; margin: 0 0 4px; }
.meta { color: var(--muted); font-size: 0.85rem; margin: 0 0 18px; }
.log {
  background: var(--card);
  border: 1px solid var(--border);
  border-radius: 12px;
  padding: 16px 18px;
  white-space: pre-wrap;
  word-wrap: break-word;
  overflow-wrap: anywhere;
  font-size: 0.92rem;
  margin: 0;
}
@media print {
  body { background: #fff; }
  .wrap { max-width: none; padding: 0; }
  .log { border: none; border-radius: 0; padding: 0; }
}
)";

std::string render_text(const std::string& text, std::string_view lang, const std::string& generated) {
    std::string out;
    out += std::string(APP_NAME) + "\n";
    out += tr(lang, "ai_console") + "\n";
    out += std::string(60, '=') + "\n\n";
    out += tr(lang, "system_export_generated") + ": " + generated + "\n\n";
    out += (text.empty() ? std::string(DASH) : text) + "\n";
    return out;
}

XlsxSheet console_sheet(const std::string& text, std::string_view lang, const std::string& generated) {
    XlsxSheet sheet;
    const std::string title = tr(lang, "ai_console");
    sheet.name = cut_chars(title, 31);
    sheet.column_widths = {100, 40};
    sheet.rows.push_back({{APP_NAME, true}, {title, false}});
    sheet.rows.push_back({{tr(lang, "system_export_generated"), false}, {generated, false}});
    sheet.rows.push_back({});
    sheet.rows.push_back({{tr(lang, "ai_export_column"), true}});
    if (text.empty()) {
        sheet.rows.push_back({{DASH, false}});
    } else {
        for (auto& line : common::split_lines(text)) sheet.rows.push_back({{std::move(line), false}});
    }
    return sheet;
}

}  // namespace

std::string render_html(std::string_view text, std::string_view lang, std::string_view generated) {
    const std::string title = tr(lang, "ai_console");
    std::string body = text.empty() ? std::string(DASH) : std::string(text);
    std::string out;
    out.reserve(body.size() + 4096);
    out += html_page_start(lang, title, CONSOLE_CSS);
    out += "<h1>" + html_text(title) + "</h1>\n";
    out +=
        "<p class=\"meta\">" +
        html_text(std::string(APP_NAME) + SEP + tr(lang, "system_export_generated") + ": " + std::string(generated)) +
        "</p>\n";
    out += "<pre class=\"log\">" + html_text(body) + "</pre>\n";
    out += "</div>\n</body>\n</html>\n";
    return out;
}

fs::path export_ai_console(const std::optional<std::string>& content, std::string_view lang, const fs::path& path,
                           const std::optional<std::string>& fmt, const common::Clock& clock,
                           const ProcessRunner& run) {
    const std::string kind =
        resolve_export_format(path, fmt, {"txt", "html", "xlsx", "pdf"}, {{"xls", "xlsx"}, {"htm", "html"}});
    const std::string text = rstrip(content.value_or(""));
    const std::string generated = local_time(clock.wall(), "%d/%m/%Y %H:%M:%S");
    if (kind == "txt") {
        write_export_file(path, platform::to_native_newlines(render_text(text, lang, generated)));
    } else if (kind == "html") {
        write_export_file(path, platform::to_native_newlines(render_html(text, lang, generated)));
    } else if (kind == "xlsx") {
        write_xlsx(path, console_sheet(text, lang, generated));
    } else {
        print_html_to_pdf(platform::to_native_newlines(render_html(text, lang, generated)), path, AI_CONSOLE_PDF, run);
    }
    return path;
}

}  // namespace velmora::reports
