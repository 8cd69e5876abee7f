#pragma once
// What the network monitor and the link inspector report.
#include <optional>
#include <string>

namespace velmora::network {

struct NetworkMetrics {
    std::optional<double> ping_ms;          // ms, mean round trip over the window
    std::optional<double> packet_loss_pct;  // %, 0 to 100
    int samples = 0;                        // how many pings the summary covers
    std::string target = "1.1.1.1";         // the pinged host
};

struct NetworkLinkInfo {
    std::string connection_type = "unknown";  // "wifi", "ethernet" or "unknown"
    bool connected = false;
    std::optional<double> link_speed_mbps;       // Mbps
    std::optional<double> theoretical_max_mbps;  // Mbps
    std::optional<double> wifi_band_ghz;         // GHz: 2.4, 5.0, 5.8, 6.0
    std::string wifi_standard;                   // "" or a PHY table name
    std::string ssid;
    std::string adapter_name;
};

}  // namespace velmora::network
