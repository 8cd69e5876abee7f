#include "platform/os.hpp"
#include "platform/os_choices.hpp"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace velmora::platform {

OsFamily os_family() { return OsFamily::LINUX; }

const OsChoices& os_choices() {
    static const OsChoices choices = [] {
        OsChoices c;
        c.display_from_environment = true;
        c.virtual_adapter_prefixes = {"lo", "docker", "veth", "virbr", "br-", "wg", "tun", "tap", "tailscale", "zt"};
        return c;
    }();
    return choices;
}

bool file_names_ignore_case() { return false; }

std::optional<std::tm> local_time(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return tm;
}

bool running_as_root() { return ::geteuid() == 0; }

std::optional<std::filesystem::path> account_home_dir() {
    const passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::optional<std::string> oem_to_utf8(std::string_view) { return std::nullopt; }

std::optional<KernelIdentity> kernel_identity() {
    utsname u{};
    if (uname(&u) != 0) return std::nullopt;
    return KernelIdentity{u.sysname, u.release, u.machine, u.nodename};
}

}  // namespace velmora::platform
