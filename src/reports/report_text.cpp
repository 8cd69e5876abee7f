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
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') --end;
        else break;
    }
    return std::string(s.substr(0, end));
}

}  // namespace velmora::reports
