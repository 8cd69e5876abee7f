#include "platform/shell_open.hpp"

#include <string_view>
#include <system_error>

#include "common/log.hpp"
#include "common/text.hpp"
#include "platform/atomic_file.hpp"

#ifdef _WIN32
#include "platform/wide_text.hpp"
#endif

namespace velmora::platform {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Text a handler's command line could split on, or an API could cut short.
bool has_unsafe_char(std::string_view s, bool url) {
    for (unsigned char c : s) {
        if (is_control(c)) return true;
        if (url && (c == ' ' || c == '"')) return true;
    }
    return false;
}

bool is_web_or_mail_address(const std::string& target) {
    std::string low = common::lower(target);
    for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
        if (low.size() > scheme.size() && low.compare(0, scheme.size(), scheme) == 0) return true;
    }
    return false;
}

bool is_existing_absolute_file(const std::string& target) {
#ifdef _WIN32
    std::filesystem::path p(platform::to_wide(target));
#else
    std::filesystem::path p(target);
#endif
    return p.is_absolute() && is_file(p);
}

}  // namespace

bool shell_open_accepts(const std::string& target) {
    try {
        if (target.empty()) return false;
        if (is_web_or_mail_address(target)) return !has_unsafe_char(target, true);
        return !has_unsafe_char(target, false) && is_existing_absolute_file(target);
    } catch (...) {
        common::log_caught("shell_open shell_open_accepts");
        return false;
    }
}

bool shell_open(const std::string& target, const ShellOpener& opener) {
    try {
        if (!opener || !shell_open_accepts(target)) return false;
        return opener(target);
    } catch (...) {
        common::log_caught("shell_open shell_open");
        return false;
    }
}

}  // namespace velmora::platform
