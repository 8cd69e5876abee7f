#include "platform/paper_size.hpp"

#include <string>

namespace velmora::platform {

PaperSize paper_size_for_locale(std::string_view name) {
    // The territory: after "_" (POSIX) or "-" (Windows), before ".", "@" or a script part.
    const auto sep = name.find_first_of("_-");
    if (sep == std::string_view::npos) return PaperSize::A4;
    std::string_view rest = name.substr(sep + 1);
    rest = rest.substr(0, rest.find_first_of(".@"));
    // "sr-Latn-RS": the territory is the last part.
    if (const auto dash = rest.rfind('-'); dash != std::string_view::npos) rest = rest.substr(dash + 1);
    if (rest.size() != 2) return PaperSize::A4;
    std::string territory;
    for (char c : rest) territory += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    static constexpr std::string_view LETTER[] = {"US", "CA", "MX", "PR", "PH", "CL", "CO", "VE",
                                                  "CR", "GT", "NI", "PA", "SV", "DO", "BZ"};
    for (auto t : LETTER)
        if (territory == t) return PaperSize::Letter;
    return PaperSize::A4;
}

}  // namespace velmora::platform
