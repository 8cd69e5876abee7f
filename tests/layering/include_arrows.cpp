#include "layering/include_arrows.hpp"

#include <fstream>
#include <map>
#include <algorithm>
#include <iterator>
#include <optional>
#include <regex>
#include <set>

namespace velmora::layering {
namespace fs = std::filesystem;
namespace {

// Which top folders each top folder may include (besides itself).
const std::map<std::string, std::set<std::string>>& allowed() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"app",
         {"ui", "session", "reports", "update", "config", "ai", "telemetry", "network", "i18n", "version", "common",
          "platform", "probe"}},
        {"ui",
         {"session", "reports", "update", "config", "ai", "telemetry", "network", "i18n", "version", "common",
          "platform"}},
        {"session",
         {"reports", "update", "config", "ai", "telemetry", "network", "i18n", "version", "common", "platform"}},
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
// probe's shared-memory layout, and the overlay's state that Velmora publishes
// for the probe.
bool allowed_header(const std::string& from, const std::string& header) {
    if (from == "config" && header.rfind("ai/", 0) == 0) return header == "ai/providers.hpp";
    if (from == "telemetry" || from == "platform")
        return header == "probe/frame_ring.hpp" || (from == "telemetry" && header == "probe/hud_state.hpp");
    return false;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Operating-system headers in any spelling (Windows headers are matched
// without regard to case, as the Windows file system finds them).
bool is_os_header(const std::string& name) {
    static const std::set<std::string> exact = {
        "windows.h",  "winsock2.h", "ws2tcpip.h", "winhttp.h", "iphlpapi.h", "wlanapi.h",  "shlobj.h",  "shellapi.h",
        "bcrypt.h",   "wincrypt.h", "dpapi.h",    "pdh.h",     "tlhelp32.h", "psapi.h",    "objbase.h", "combaseapi.h",
        "io.h",       "direct.h",   "process.h",  "shlwapi.h", "ole2.h",     "oleauto.h",  "wbemidl.h", "comdef.h",
        "ntstatus.h", "unistd.h",   "fcntl.h",    "pthread.h", "dlfcn.h",    "spawn.h",    "poll.h",    "signal.h",
        "dirent.h",   "pwd.h",      "netdb.h",    "ifaddrs.h", "termios.h",  "langinfo.h", "mntent.h",  "sched.h"};
    const std::string l = lower(name);
    if (exact.count(l)) return true;
    if (l.rfind("win", 0) == 0 && l.size() > 2 && l.substr(l.size() - 2) == ".h") return true;  // winreg.h, winuser.h…
    for (const char* prefix : {"sys/", "linux/", "netinet/", "arpa/", "net/", "x11/", "netlink/", "libsecret/", "curl/",
                               "pci/", "openssl/", "mono/"})
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

// Qt headers in any spelling: <QWidget>, <QtCore/QString>, <QtWidgets>, <qstring.h>.
bool is_qt_header(const std::string& name) {
    if (name.size() > 1 && name[0] == 'Q' && (std::isupper(static_cast<unsigned char>(name[1])) || name[1] == 't'))
        return true;
    const std::string l = lower(name);
    if (l.rfind("qt", 0) == 0 && l.find('/') != std::string::npos) return true;
    return l.size() > 3 && l[0] == 'q' && l.find('/') == std::string::npos && l.substr(l.size() - 2) == ".h" &&
           std::isalpha(static_cast<unsigned char>(l[1]));
}

// A test of the build target in a preprocessor condition.
bool tests_the_os(const std::string& line) {
    static const std::regex conditional(R"(^\s*#\s*(if|ifdef|ifndef|elif|elifdef|elifndef)\b(.*))");
    static const std::regex os_macro(
        R"(\b(_WIN32|_WIN64|WIN32|_WINDOWS|__WINDOWS__|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__|__linux__|__linux|linux|__gnu_linux__|__unix__|__unix|__APPLE__|__MACH__|__FreeBSD__)\b)");
    std::smatch m;
    if (!std::regex_search(line, m, conditional)) return false;
    const std::string rest = m[2];
    return std::regex_search(rest, os_macro);
}

std::string generic(const fs::path& p) { return p.generic_string(); }

// The folder rule for one project include or link from `top` to `target`;
// the reason when it is broken. `name` is the header (or library) as written.
std::optional<std::string> arrow_problem(const fs::path& src_root, const std::string& top, const std::string& target,
                                         const std::string& name, bool is_link) {
    if (target == top) return std::nullopt;
    auto rule = allowed().find(top);
    if (rule == allowed().end()) return std::string("file outside the known layers");
    if (top == "config" && target == "ai") {
        const bool ok = is_link ? name == "velmora_catalogue" : allowed_header(top, name);
        if (!ok)
            return std::string(is_link ? "config may link only the provider catalogue of ai"
                                       : "config may include only the provider catalogue of ai");
        return std::nullopt;
    }
    if (rule->second.count(target) || (!is_link && allowed_header(top, name))) return std::nullopt;
    if (!allowed().count(target) && !fs::exists(src_root / target)) return std::nullopt;  // a library's own folder
    return top + (is_link ? " may not link " : " may not include ") + target;
}

void check_source(const fs::path& src_root, const fs::path& file, std::vector<Violation>& out) {
    static const std::regex include_re(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    auto rel = fs::relative(file, src_root);
    auto top = generic(*rel.begin());
    if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end()) top = "";  // files at the root
    std::ifstream in(file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        auto report = [&](std::string include, std::string reason) {
            out.push_back({generic(rel), number, std::move(include), std::move(reason)});
        };
        if (top != "platform" && tests_the_os(line)) report(line, "operating-system test outside src/platform");
        std::smatch m;
        if (!std::regex_search(line, m, include_re)) continue;
        const std::string name = m[2];
        if (is_qt_header(name) && top != "ui") report(name, "Qt outside src/ui");
        if (is_os_header(name) && top != "platform" && top != "probe")
            report(name, "operating-system header outside src/platform");
        auto slash = name.find('/');
        if (slash == std::string::npos) continue;  // a neighbour in the same folder, or a system header
        auto target = name.substr(0, slash);
        // Angle brackets name a project header too when its first folder is one of ours.
        const bool project = m[1] == "\"" || allowed().count(target) || fs::exists(src_root / target);
        if (!project) continue;
        if (auto problem = arrow_problem(src_root, top, target, name, false)) report(name, *problem);
    }
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int line_of(const std::string& text, std::size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Every CMake target the layer folders define, with its folder.
std::map<std::string, std::string> target_folders(const fs::path& src_root) {
    static const std::regex defines(R"((velmora_library|add_library|add_executable)\s*\(\s*([A-Za-z0-9_\-]+))");
    std::map<std::string, std::string> folders;
    for (const auto& [top, arrows] : allowed()) {
        (void)arrows;
        const fs::path lists = src_root / top / "CMakeLists.txt";
        if (!fs::exists(lists)) continue;
        const std::string text = read_all(lists);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), defines); it != std::sregex_iterator(); ++it) {
            const std::string kind = (*it)[1];
            const std::string name = (*it)[2];
            folders[kind == "velmora_library" ? "velmora_" + name : name] = top;
        }
    }
    return folders;
}

void check_links(const fs::path& src_root, std::vector<Violation>& out) {
    static const std::regex links(R"(target_link_libraries\s*\(([^)]*)\))");
    static const std::regex word(R"([A-Za-z0-9_\-:${}]+)");
    const auto folders = target_folders(src_root);
    for (const auto& [top, arrows] : allowed()) {
        (void)arrows;
        const fs::path lists = src_root / top / "CMakeLists.txt";
        if (!fs::exists(lists)) continue;
        const std::string text = read_all(lists);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), links); it != std::sregex_iterator(); ++it) {
            const std::string body = (*it)[1];
            std::vector<std::string> words;
            for (auto w = std::sregex_iterator(body.begin(), body.end(), word); w != std::sregex_iterator(); ++w)
                words.push_back((*w)[0]);
            if (words.empty()) continue;
            auto from = folders.find(words[0]);
            if (from == folders.end()) continue;  // not a layer's target
            for (std::size_t i = 1; i < words.size(); ++i) {
                auto to = folders.find(words[i]);
                if (to == folders.end()) continue;  // keywords, third-party and shared helper targets
                if (auto problem = arrow_problem(src_root, from->second, to->second, words[i], true))
                    out.push_back({generic(fs::relative(lists, src_root)),
                                   line_of(text, static_cast<std::size_t>(it->position())), words[i], *problem});
            }
        }
    }
}

}  // namespace

std::vector<Violation> check_include_arrows(const fs::path& src_root) {
    std::vector<Violation> out;
    for (const auto& entry : fs::recursive_directory_iterator(src_root)) {
        if (!entry.is_regular_file()) continue;
        auto ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".inc" && ext != ".c") continue;
        check_source(src_root, entry.path(), out);
    }
    check_links(src_root, out);
    return out;
}

}  // namespace velmora::layering
