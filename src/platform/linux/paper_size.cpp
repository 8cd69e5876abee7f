#include "platform/paper_size.hpp"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <string>

#include "platform/environment.hpp"

namespace velmora::platform {
namespace {

// The locale that decides LC_PAPER, by the usual precedence.
std::string paper_locale_name() {
    for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
        auto value = get_env(var);
        if (value && !value->empty()) return *value;
    }
    return "";
}

}  // namespace

PaperSize user_paper_size() {
    const std::string name = paper_locale_name();
    // A locale object of our own: setlocale would change the whole process.
    if (locale_t loc = newlocale(LC_PAPER_MASK, name.c_str(), static_cast<locale_t>(0))) {
        // glibc answers these two with the number itself in place of a string (mm).
        const auto width = static_cast<int>(reinterpret_cast<std::intptr_t>(nl_langinfo_l(_NL_PAPER_WIDTH, loc)));
        const auto height = static_cast<int>(reinterpret_cast<std::intptr_t>(nl_langinfo_l(_NL_PAPER_HEIGHT, loc)));
        freelocale(loc);
        if (width > 0 && height > 0) return width == 216 && height == 279 ? PaperSize::Letter : PaperSize::A4;
    }
    return paper_size_for_locale(name);
}

}  // namespace velmora::platform
