#pragma once
// The machine's network adapters as the link inspector needs them, and a
// bare TCP connection test. Windows: GetAdaptersAddresses. Linux: the
// /sys/class/net tree (its root injectable for tests).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

struct AdapterRow {
    std::string name;                  // friendly name (Windows) or interface name (Linux)
    std::string type = "unknown";      // "wifi", "ethernet" or "unknown"
    bool up = false;                   // operational status up
    std::optional<double> speed_mbps;  // Mbps, negotiated transmit link speed; absent when unknown or 0
};

// Adapters in the system's order. Loopback and tunnel interfaces are left
// out entirely. Any failure gives an empty list. Never throws.
// `sys_class_net` is used on Linux only.
std::vector<AdapterRow> read_adapters(const std::filesystem::path& sys_class_net = "/sys/class/net");

// On Linux: the names of the interfaces under `sys_class_net` that are Wi-Fi
// (a wireless/ or phy80211 entry), in directory order. Empty elsewhere.
std::vector<std::string> wifi_interface_names(const std::filesystem::path& sys_class_net = "/sys/class/net");

// Opens a TCP connection to host:port within `timeout_sec` and closes it at
// once. False on any failure (`error` then says why). Never throws.
bool tcp_connect(const std::string& host, int port, double timeout_sec, std::string* error = nullptr);

}  // namespace velmora::platform
