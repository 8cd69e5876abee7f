#include "layering/include_arrows.hpp"

#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace velmora::layering {
namespace fs = std::filesystem;
namespace {

// Which top folders each top folder may include (besides itself).
const std::map<std::string, std::set<std::string>>& allowed() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"app", {"ui", "session", "reports", "update", "config", "ai", "telemetry", "network", "i18n", "version", "common",
                 "platform", "probe"}},
        {"ui", {"session", "reports", "update", "config", "ai", "telemetry", "network", "i18n", "version", "common", "platform"}},
        {"session", {"reports", "update", "config", "ai", "telemetry", "network", "i18n", "version", "common",
                     "platform"}},
        {"reports", {"ai", "telemetry", "network", "i18n", "version", "common", "platform"}},
        {"update", {"ai", "telemetry", "network", "i18n", "version", "common", "platform"}},
        {"config", {"ai", "telemetry", "network", "i18n", "version", "common", "platform"}},
        {"ai", {"telemetry", "network", "i18n", "version", "common", "platform"}},
        {"telemetry", {"network", "common", "platform"}},
        {"network", {"common", "platform"}},
        {"i18n", {"common"}},
        {"version", {"common"}},
        {"platform", {"common"}},
        {"common", {}},
        {"probe", {}},
    };
    return table;
}

// Exceptions to the folder rule, by exact header: the configuration needs only
// the provider catalogue of the AI layer; the frame reader needs only the
// probe's shared-memory layout.
bool allowed_header(const std::string& from, const std::string& header) {
    if (from == "config" && header.rfind("ai/", 0) == 0) return header == "ai/providers.hpp";
    if (from == "telemetry" || from == "platform") return header == "probe/frame_ring.hpp";
    return false;
}

bool is_os_header(const std::string& name) {
    static const std::set<std::string> exact = {
        "windows.h", "winsock2.h", "ws2tcpip.h", "winhttp.h", "iphlpapi.h", "wlanapi.h", "shlobj.h", "shellapi.h",
        "bcrypt.h", "wincrypt.h", "dpapi.h", "pdh.h", "tlhelp32.h", "psapi.h", "objbase.h", "combaseapi.h",
        "unistd.h", "fcntl.h", "pthread.h", "dlfcn.h", "spawn.h", "poll.h", "signal.h", "dirent.h", "pwd.h",
        "netdb.h", "ifaddrs.h", "termios.h", "langinfo.h", "mntent.h", "sched.h"};
    if (exact.count(name)) return true;
    for (const char* prefix : {"sys/", "linux/", "netinet/", "arpa/", "net/", "X11/", "netlink/", "libsecret/",
                               "curl/", "pci/", "openssl/", "mono/"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

bool is_qt_header(const std::string& name) {
    return name.size() > 1 && name[0] == 'Q' && (std::isupper(static_cast<unsigned char>(name[1])) || name[1] == 't');
}

std::string generic(const fs::path& p) { return p.generic_string(); }

}  // namespace

std::vector<Violation> check_include_arrows(const fs::path& src_root) {
    std::vector<Violation> out;
    static const std::regex include_re(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    for (const auto& entry : fs::recursive_directory_iterator(src_root)) {
        if (!entry.is_regular_file()) continue;
        auto ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".inc" && ext != ".c") continue;
        auto rel = fs::relative(entry.path(), src_root);
        auto top = generic(*rel.begin());
        if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end()) top = "";  // files at the root
        std::ifstream in(entry.path());
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, include_re)) continue;
            const std::string name = m[2];
            const bool quoted = m[1] == "\"";
            auto report = [&](std::string reason) {
                out.push_back({generic(rel), number, name, std::move(reason)});
            };
            if (!quoted) {
                if (is_qt_header(name) && top != "ui") report("Qt outside src/ui");
                if (is_os_header(name) && top != "platform" && top != "probe")
                    report("operating-system header outside src/platform");
                continue;
            }
            auto slash = name.find('/');
            if (slash == std::string::npos) continue;  // a neighbour in the same folder
            auto target = name.substr(0, slash);
            if (target == top) continue;
            auto rule = allowed().find(top);
            if (rule == allowed().end()) {
                report("file outside the known layers");
                continue;
            }
            if (top == "config" && target == "ai") {
                if (!allowed_header(top, name)) report("config may include only the provider catalogue of ai");
                continue;
            }
            if (rule->second.count(target) || allowed_header(top, name)) continue;
            if (!allowed().count(target) && !fs::exists(src_root / target)) continue;  // a library's own folder
            report(top + " may not include " + target);
        }
    }
    return out;
}

}  // namespace velmora::layering
