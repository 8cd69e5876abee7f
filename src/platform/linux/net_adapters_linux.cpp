// Adapters from /sys/class/net: one folder per interface, with its ARP
// hardware type, operational state and negotiated speed.
#include <algorithm>
#include <fstream>
#include <system_error>

#include "common/text.hpp"
#include "platform/net_adapters.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_line(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    return common::trim(line);
}

std::optional<long long> read_number(const fs::path& path) {
    const auto text = read_line(path);
    if (!text || text->empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const long long v = std::stoll(*text, &used);
        if (used != text->size()) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool is_wifi(const fs::path& dir) {
    if (path_exists(dir / "wireless") || path_exists(dir / "phy80211")) return true;
    std::ifstream uevent(dir / "uevent");
    for (std::string line; std::getline(uevent, line);) {
        if (common::trim(line) == "DEVTYPE=wlan") return true;
    }
    return false;
}

// ARP hardware types that are the loopback or a tunnel (ARPHRD_LOOPBACK,
// ARPHRD_NONE of tun/WireGuard, IPIP, SIT, GRE, IP6GRE): never an adapter.
bool skipped_type(long long type) {
    return type == 772 || type == 65534 || type == 768 || type == 776 || type == 778 || type == 823;
}

std::vector<fs::path> interface_dirs(const fs::path& root) {
    std::vector<fs::path> dirs;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dir_ec;
        // Entries are symlinks to device folders; plain files (bonding_masters) are not interfaces.
        if (fs::is_directory(it->path(), dir_ec)) dirs.push_back(it->path());
    }
    // Directory order is arbitrary; the interface index is the system's order.
    std::stable_sort(dirs.begin(), dirs.end(), [](const fs::path& a, const fs::path& b) {
        const auto ia = read_number(a / "ifindex").value_or(1LL << 40);
        const auto ib = read_number(b / "ifindex").value_or(1LL << 40);
        if (ia != ib) return ia < ib;
        return a.filename().string() < b.filename().string();
    });
    return dirs;
}

}  // namespace

std::vector<AdapterRow> read_adapters(const fs::path& sys_class_net) {
    std::vector<AdapterRow> rows;
    try {
        for (const auto& dir : interface_dirs(sys_class_net)) {
            const auto type = read_number(dir / "type");
            if (type && skipped_type(*type)) continue;
            AdapterRow row;
            row.name = dir.filename().string();
            if (is_wifi(dir)) {
                row.type = "wifi";
            } else if (type == 1) {
                row.type = "ethernet";
            }
            row.up = read_line(dir / "operstate").value_or("") == "up";
            // Reading "speed" fails (EINVAL) while the link is down and on
            // most Wi-Fi drivers; -1 means unknown.
            const auto speed = read_number(dir / "speed");
            if (speed && *speed > 0) row.speed_mbps = static_cast<double>(*speed);
            rows.push_back(std::move(row));
        }
    } catch (...) {
        rows.clear();
    }
    return rows;
}

std::vector<std::string> wifi_interface_names(const fs::path& sys_class_net) {
    std::vector<std::string> names;
    try {
        for (const auto& dir : interface_dirs(sys_class_net)) {
            if (is_wifi(dir)) names.push_back(dir.filename().string());
        }
    } catch (...) {
        names.clear();
    }
    return names;
}

}  // namespace velmora::platform
