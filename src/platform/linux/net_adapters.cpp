// Adapters from /sys/class/net: one folder per interface, with its ARP
// hardware type, operational state and negotiated speed.
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <system_error>

#include "common/text.hpp"
#include "platform/net_adapters.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A whole attribute line as a number; anything else in it makes it none.
std::optional<long long> to_number(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const long long v = std::stoll(*text, &used);
        if (used != text->size()) return std::nullopt;
        return v;
    } catch (...) {
        common::log_caught("net_adapters to_number");
        return std::nullopt;
    }
}

// A folder opened once, its attribute files read relative to it (this runs
// on every uncached link poll; each path walk and stream would cost more
// than the read itself).
class Dir {
public:
    explicit Dir(const fs::path& path) : _fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Dir() {
        if (_fd >= 0) ::close(_fd);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    bool ok() const { return _fd >= 0; }

    // The whole of a small attribute file (up to 4 KiB).
    std::optional<std::string> read(const std::string& rel) const {
        const int fd = ::openat(_fd, rel.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        ::close(fd);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<std::size_t>(n));
    }
    std::optional<std::string> first_line(const std::string& rel) const {
        auto text = read(rel);
        if (!text) return std::nullopt;
        return common::trim(std::string_view(*text).substr(0, text->find('\n')));
    }
    std::optional<long long> number(const std::string& rel) const { return to_number(first_line(rel)); }
    bool exists(const std::string& rel) const { return ::faccessat(_fd, rel.c_str(), F_OK, 0) == 0; }
    // A folder, also through a symlink.
    bool is_folder(const std::string& rel) const {
        struct stat st {};
        return ::fstatat(_fd, rel.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    // The folder's entries, read through a descriptor of its own (the
    // caller closes the stream); null on failure.
    DIR* list() const {
        const int fd = ::openat(_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        DIR* dir = ::fdopendir(fd);
        if (!dir) ::close(fd);
        return dir;
    }
    int open_fd(const std::string& rel) const { return ::openat(_fd, rel.c_str(), O_RDONLY | O_CLOEXEC); }

private:
    int _fd;
};

// ARP hardware types that are the loopback or a tunnel (ARPHRD_LOOPBACK,
// ARPHRD_NONE of tun/WireGuard, IPIP, SIT, GRE, IP6GRE): never an adapter.
bool skipped_type(long long type) {
    return type == 772 || type == 65534 || type == 768 || type == 776 || type == 778 || type == 823;
}

struct Interface {
    long long index = 1LL << 40;  // ifindex; unknown sorts last
    std::string name;
    bool wifi = false;
};

// The interface folders under `root` in the system's order (ifindex).
// `known` gives the index and kind of names already seen, unread.
std::vector<Interface> interfaces(const Dir& root, const std::map<std::string, Interface>* known = nullptr) {
    std::vector<Interface> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(root.list(), ::closedir);
    if (!dir) return out;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        Interface i;
        i.name = std::string(entry);
        if (known) {
            // A name already seen was a folder then: no stat, no read.
            const auto seen = known->find(i.name);
            if (seen != known->end()) {
                out.push_back(seen->second);
                continue;
            }
        }
        // Entries are symlinks to device folders; plain files (bonding_masters) are not interfaces.
        if (e->d_type != DT_DIR && !root.is_folder(i.name)) continue;
        // One read gives the index and, for cfg80211 devices, DEVTYPE=wlan.
        const auto uevent = root.read(i.name + "/uevent");
        if (uevent) {
            for (const auto& line : common::split_lines(*uevent)) {
                if (line == "DEVTYPE=wlan") i.wifi = true;
                if (line.rfind("IFINDEX=", 0) == 0) {
                    try {
                        i.index = std::stoll(line.substr(8));
                    } catch (...) {
                        common::log_caught("net_adapters interfaces");
                    }
                }
            }
        } else {
            i.index = root.number(i.name + "/ifindex").value_or(i.index);
        }
        // Without a uevent, cfg80211's phy80211 link tells; old wext drivers
        // have only a wireless folder.
        if (!i.wifi) i.wifi = (!uevent && root.exists(i.name + "/phy80211")) || root.exists(i.name + "/wireless");
        out.push_back(std::move(i));
    }
    std::sort(out.begin(), out.end(), [](const Interface& a, const Interface& b) {
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });
    return out;
}

}  // namespace

namespace {

// An attribute file kept open and re-read from offset 0 on every poll: a
// sysfs file answers a fresh value to each read at offset 0, and this saves
// the path walk and open of a full read.
class Attr {
public:
    Attr() = default;
    Attr(const Dir& dir, const std::string& rel) : _fd(dir.open_fd(rel)) {}
    Attr(Attr&& o) noexcept : _fd(std::exchange(o._fd, -1)) {}
    Attr& operator=(Attr&& o) noexcept {
        if (this != &o) {
            reset();
            _fd = std::exchange(o._fd, -1);
        }
        return *this;
    }
    ~Attr() { reset(); }
    bool open() const { return _fd >= 0; }
    // The first line, trimmed; absent when the read fails (EINVAL for the
    // speed of a link that is down, ENODEV once the interface is gone).
    std::optional<std::string> line(bool& gone) const {
        if (_fd < 0) return std::nullopt;
        char buf[256];
        const ssize_t n = ::pread(_fd, buf, sizeof(buf), 0);
        if (n < 0) {
            if (errno == ENODEV || errno == ENOENT) gone = true;
            return std::nullopt;
        }
        std::string_view text(buf, static_cast<std::size_t>(n));
        return common::trim(text.substr(0, text.find('\n')));
    }

private:
    void reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    int _fd = -1;
};

// The attributes of one interface, opened when it is first seen.
struct Opened {
    Interface info;
    std::optional<long long> type;  // ARPHRD number, read once
    Attr operstate;
    Attr speed;
};

// One /sys/class/net folder with its interfaces' files kept open between
// reads. Interfaces that appear are opened, those that vanish are dropped.
class NetTree {
public:
    explicit NetTree(fs::path root) : _root(std::move(root)) {}

    std::vector<AdapterRow> read() {
        std::vector<AdapterRow> rows;
        const Dir root(_root);
        if (!root.ok()) {
            _opened.clear();
            return rows;
        }
        std::map<std::string, Interface> known;
        for (const auto& [name, o] : _opened) known.emplace(name, o.info);
        const auto list = interfaces(root, &known);
        std::map<std::string, Opened> next;
        for (const auto& i : list) {
            auto found = _opened.find(i.name);
            Opened o;
            if (found != _opened.end()) {
                o = std::move(found->second);
            } else {
                o.info = i;
                // A Wi-Fi interface is never the loopback or a tunnel.
                o.type = i.wifi ? std::optional<long long>(1) : root.number(i.name + "/type");
                o.operstate = Attr(root, i.name + "/operstate");
                if (!i.wifi) o.speed = Attr(root, i.name + "/speed");
            }
            if (o.type && skipped_type(*o.type)) {
                next.emplace(i.name, std::move(o));
                continue;
            }
            bool gone = false;
            AdapterRow row;
            row.name = i.name;
            if (i.wifi) {
                row.type = "wifi";
            } else if (o.type == 1) {
                row.type = "ethernet";
            }
            row.up = o.operstate.line(gone).value_or("") == "up";
            if (row.up && o.speed.open()) {
                // Mb/s; -1 means unknown. cfg80211 drivers refuse the read
                // (EINVAL), so Wi-Fi is not asked; its rate comes from nl80211.
                const auto speed = to_number(o.speed.line(gone));
                if (speed && *speed > 0 && *speed < 100'000'000) row.speed_mbps = static_cast<double>(*speed);
            }
            rows.push_back(std::move(row));
            // A vanished interface of the same name is opened afresh next time.
            if (!gone) next.emplace(i.name, std::move(o));
        }
        _opened = std::move(next);
        return rows;
    }

    // The Wi-Fi interfaces, by the kinds already read for known names.
    std::vector<std::string> wifi_names() const {
        std::vector<std::string> names;
        const Dir root(_root);
        if (!root.ok()) return names;
        std::map<std::string, Interface> known;
        for (const auto& [name, o] : _opened) known.emplace(name, o.info);
        for (const auto& i : interfaces(root, &known))
            if (i.wifi) names.push_back(i.name);
        return names;
    }

private:
    fs::path _root;
    std::map<std::string, Opened> _opened;
};

// One tree per root for the life of the process (the real one and, in
// tests, a few fixtures), under one lock for a whole read.
std::mutex& tree_mutex() {
    static std::mutex mutex;
    return mutex;
}
NetTree& tree_for(const fs::path& sys_class_net) {
    static std::map<std::string, std::unique_ptr<NetTree>> trees;
    auto& tree = trees[sys_class_net.string()];
    if (!tree) tree = std::make_unique<NetTree>(sys_class_net);
    return *tree;
}

}  // namespace

std::vector<AdapterRow> read_adapters(const fs::path& sys_class_net) {
    try {
        std::lock_guard<std::mutex> lock(tree_mutex());
        return tree_for(sys_class_net).read();
    } catch (...) {
        common::log_caught("net_adapters read_adapters");
        return {};
    }
}

std::vector<std::string> wifi_interface_names(const fs::path& sys_class_net) {
    try {
        std::lock_guard<std::mutex> lock(tree_mutex());
        return tree_for(sys_class_net).wifi_names();
    } catch (...) {
        common::log_caught("net_adapters wifi_interface_names");
        return {};
    }
}

}  // namespace velmora::platform
