#include "platform/os.hpp"
#include "platform/os_choices.hpp"

#include <windows.h>

#include "platform/wide_text.hpp"

namespace velmora::platform {

OsFamily os_family() { return OsFamily::WINDOWS; }

const OsChoices& os_choices() {
    static const OsChoices choices = [] {
        OsChoices c;
        c.frames_from_rtss = true;
        c.fixed_program_folders = true;
        c.powershell_cim = true;
        c.windows_ping = true;
        c.windows_user_folders = true;
        c.drive_letter_paths = true;
        c.windows_inventory = true;
        return c;
    }();
    return choices;
}

bool file_names_ignore_case() { return true; }

std::optional<std::tm> local_time(std::time_t t) {
    std::tm tm{};
    if (localtime_s(&tm, &t) != 0) return std::nullopt;
    return tm;
}

bool running_as_root() { return false; }

std::optional<std::filesystem::path> account_home_dir() { return std::nullopt; }

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(to_wide(text)); }

std::optional<std::string> oem_to_utf8(std::string_view raw) {
    if (raw.empty()) return std::string();
    if (raw.size() > 0x7fffffff) return std::nullopt;
    const int n = static_cast<int>(raw.size());
    int wide_len = MultiByteToWideChar(CP_OEMCP, 0, raw.data(), n, nullptr, 0);
    if (wide_len <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
    if (MultiByteToWideChar(CP_OEMCP, 0, raw.data(), n, wide.data(), wide_len) <= 0) return std::nullopt;
    auto out = from_wide(wide);
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<KernelIdentity> kernel_identity() { return std::nullopt; }

}  // namespace velmora::platform
