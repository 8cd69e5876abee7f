#include "reports/report_text.hpp"

#include <cmath>
#include <ctime>

#include "common/text.hpp"
#include "platform/os.hpp"

namespace velmora::reports {

std::string html_text(std::string_view s) {
    std::string repaired = common::repair_utf8(s);
    // Control characters other than tab and line ends are not allowed in HTML
    // text; U+FFFD shows where one stood.
    std::string clean;
    clean.reserve(repaired.size());
    for (char c : repaired) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F)
            clean += "\xEF\xBF\xBD";
        else
            clean += c;
    }
    return common::html_escape(clean);
}

std::string html_page_start(std::string_view lang, std::string_view title, std::string_view css) {
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"" + html_text(lang) + "\">\n<head>\n";
    out += "<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>" + html_text(std::string(APP_NAME) + " \xE2\x80\x94 " + std::string(title)) + "</title>\n";
    out += "<style>\n";
    out += css;
    out += "</style>\n</head>\n<body>\n<div class=\"wrap\">\n";
    return out;
}

std::string report_page_css(std::string_view rules, std::string_view print_rules) {
    std::string css = R"(:root {
  --bg: #f6f7f9;
  --card: #ffffff;
  --text: #1a1d21;
  --muted: #5c6570;
  --border: #d8dde3;
  --accent: #0b6bcb;
}
* { box-sizing: border-box; }
body {
  margin: 0;
  font-family: "Segoe UI", Tahoma, sans-serif;
  color: var(--text);
  background: var(--bg);
  line-height: 1.45;
}
.wrap { max-width: 860px; margin: 0 auto; padding: 28px 20px 48px; }
h1 { font-size: 1.75rem; margin: 0 0 4px; }
)";
    css += rules;
    css += R"(@media print {
  body { background: #fff; }
  .wrap { max-width: none; padding: 0; }
  .card { break-inside: avoid; page-break-inside: avoid; }
)";
    css += print_rules;
    css += "}\n";
    return css;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string cut_chars(std::string_view s, std::size_t max_chars) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == max_chars) return std::string(s.substr(0, i));
            ++count;
        }
    }
    return std::string(s);
}

std::string local_time(double ts, const char* pattern) {
    if (!std::isfinite(ts)) ts = 0;
    std::time_t t = static_cast<std::time_t>(std::floor(ts));
    auto local = platform::local_time(t);
    if (!local) return "";
    std::tm tm = *local;
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
    return std::string(buf, n);
}

std::string rstrip(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        char c = s[end - 1];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')
            --end;
        else
            break;
    }
    return std::string(s.substr(0, end));
}

}  // namespace velmora::reports
