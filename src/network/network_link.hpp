#pragma once
// Which network link the machine uses (Ethernet or Wi-Fi), its speed, the
// Wi-Fi band, standard and SSID, a theoretical 2x2 maximum, and whether the
// link suits online games.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/network_records.hpp"
#include "common/clock.hpp"
#include "platform/net_adapters.hpp"
#include "platform/wlan.hpp"

namespace velmora::network {

// ---- pure rules -------------------------------------------------------------

// DOT11_PHY_TYPE value → "802.11a" … "802.11be", "" for others.
std::string wifi_standard_name(unsigned phy_type);

// 2400–2500 MHz → 2.4; 5150–5725 → 5.0; 5725–5925 → 5.8; 5925–7125 → 6.0 (GHz).
std::optional<double> band_ghz_from_frequency_khz(double freq_khz);

// The band a channel number implies, helped by the PHY type (0 unknown).
std::optional<double> band_ghz_from_channel(int channel, unsigned phy_type = 0);

// Typical 2x2 client ceiling in Mbps for the standard and band; the nearest
// band of the standard's row when its own is missing.
std::optional<int> theoretical_wifi_max_mbps(std::string_view standard, std::optional<double> band_ghz);

// "ok", "warn" or "bad". Speeds in Mbps, band in GHz, ping in ms, loss in %.
std::string online_game_readiness(const std::string& connection_type, bool connected,
                                  std::optional<double> link_speed_mbps, std::optional<double> theoretical_max_mbps,
                                  std::optional<double> wifi_band_ghz, std::optional<double> ping_ms = std::nullopt,
                                  std::optional<double> packet_loss_pct = std::nullopt);

// ---- record assembly --------------------------------------------------------

// The WLAN reading: the raw association interpreted.
struct WlanReading {
    bool connected = true;
    std::string ssid;
    std::string standard;            // "" or a PHY table name
    std::optional<double> phy_mbps;  // Mbps, max(tx, rx) rate; absent when both are 0
    std::optional<double> band_ghz;  // GHz
    int channel = 0;                 // 0 when unknown
};
WlanReading interpret_wlan(const platform::WlanRaw& raw);

// Adapter-name fragments that mark virtual, tunnel and other non-links
// (substrings of the lower-cased name).
const std::vector<std::string>& skip_name_fragments();
// Interface-name prefixes of Linux virtual kinds (lo, docker, veth, virbr,
// br-, wg, tun, tap, tailscale, zt); empty on Windows, where adapter names
// are friendly names.
const std::vector<std::string>& virtual_name_prefixes();
bool is_skipped_adapter_name(std::string_view name, const std::vector<std::string>& prefixes = virtual_name_prefixes());

// The Ethernet adapter, else the Wi-Fi one, with the highest speed among the
// up adapters that are not skipped (all up adapters when every one is).
std::optional<platform::AdapterRow> pick_adapter(const std::vector<platform::AdapterRow>& adapters,
                                                 const std::vector<std::string>& prefixes = virtual_name_prefixes());

NetworkLinkInfo build_link_info(const std::vector<platform::AdapterRow>& adapters,
                                const std::optional<WlanReading>& wlan,
                                const std::vector<std::string>& prefixes = virtual_name_prefixes());

// ---- the cached read ----------------------------------------------------------

// Where the readings come from; tests hand in fixture trees or fakes.
struct LinkSources {
    std::function<std::vector<platform::AdapterRow>()> adapters;
    std::function<std::optional<platform::WlanRaw>()> wlan;
};
// The platform's readers (Linux: /sys/class/net under `sys_class_net` and nl80211).
LinkSources system_link_sources(const std::filesystem::path& sys_class_net = "/sys/class/net");

// A fresh read; never throws (the default record on any failure).
NetworkLinkInfo read_network_link_fresh(const LinkSources& sources);

class NetworkLinkReader {
public:
    static constexpr double CACHE_TTL_SEC = 4.0;  // s
    explicit NetworkLinkReader(LinkSources sources = system_link_sources(),
                               const common::Clock& clock = common::system_clock());
    // The record of the last 4 s, or a fresh one (always when `force`).
    NetworkLinkInfo read(bool force = false);

private:
    LinkSources _sources;
    const common::Clock& _clock;
    std::mutex _mutex;  // guards the cache pair
    bool _has_cache = false;
    double _cached_at = 0.0;  // s, monotonic
    NetworkLinkInfo _cached;
};

// The process-wide reader on the real system.
NetworkLinkInfo read_network_link(bool force = false);

}  // namespace velmora::network
