#include "telemetry/process_names.hpp"

#include "common/text.hpp"

namespace velmora::telemetry {

std::optional<std::string> display_process_name(const std::optional<std::string>& name) {
    if (!name || name->empty()) return std::nullopt;
    // Names come from other programs (a ring, RTSS, /proc): never raw to a console.
    std::string s = common::trim(common::printable_text(*name));
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == '"') ++b;
    while (e > b && s[e - 1] == '"') --e;
    s = s.substr(b, e - b);
    if (s.empty()) return std::nullopt;
    auto cut = s.find_last_of("/\\");
    std::string tail = cut == std::string::npos ? s : s.substr(cut + 1);
    if (tail.empty()) return s;
    return tail;
}

}  // namespace velmora::telemetry
