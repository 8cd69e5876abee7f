#pragma once
// Pieces shared by the report model and the exports of this module.
#include <string>
#include <string_view>

#include "i18n/strings.hpp"

namespace velmora::reports {

inline constexpr const char* SEP = " \xC2\xB7 ";     // " · "
inline constexpr const char* DASH = "\xE2\x80\x94";  // "—"
inline constexpr const char* APP_NAME = "Velmora";

inline std::string tr(std::string_view lang, std::string_view key) { return i18n::t(lang, key); }

// Text placed into HTML: invalid UTF-8 repaired, & < > " ' escaped, and C0
// control characters other than tab, line feed and carriage return (which
// HTML does not allow) replaced by U+FFFD.
std::string html_text(std::string_view s);

// The start of an export's standalone HTML page, through the opening of its
// centred column: document type, `lang`, charset, viewport, the title
// (product name, " — ", `title`) and the style sheet `css`.
std::string html_page_start(std::string_view lang, std::string_view title, std::string_view css);

// The style sheet of the report pages (history, system report): palette, page,
// the 860 px column, the main heading and the print rules (white page, no
// column limit, no card split across pages), around the page's own `rules`
// and `print_rules`, each whole lines.
std::string report_page_css(std::string_view rules, std::string_view print_rules = {});

// `s` cut to at most `max_chars` Unicode characters (on a character boundary).
std::string cut_chars(std::string_view s, std::size_t max_chars);
// Number of Unicode characters in UTF-8 text.
std::size_t char_count(std::string_view s);

// Local time of `ts` (seconds since the epoch) with a strftime pattern.
std::string local_time(double ts, const char* pattern);

// Removes trailing white space (ASCII) at the end of `s`.
std::string rstrip(std::string_view s);

}  // namespace velmora::reports
