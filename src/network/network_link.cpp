#include "network/network_link.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "common/text.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "common/log.hpp"

namespace velmora::network {
namespace {

struct TableRow {
    std::string_view standard;
    std::vector<std::pair<double, int>> cells;  // (band key in GHz, Mbps), from 2.4 upward
};

const std::vector<TableRow>& theoretical_table() {
    static const std::vector<TableRow> table = {
        {"802.11b", {{2.4, 11}}},
        {"802.11g", {{2.4, 54}}},
        {"802.11a", {{5.0, 54}}},
        {"802.11n", {{2.4, 150}, {5.0, 300}}},
        {"802.11ac", {{5.0, 867}, {5.8, 867}}},
        {"802.11ad", {{60.0, 4600}}},
        {"802.11ax", {{2.4, 574}, {5.0, 1201}, {5.8, 1201}, {6.0, 1201}}},
        {"802.11be", {{2.4, 688}, {5.0, 2402}, {5.8, 2402}, {6.0, 2882}}},
    };
    return table;
}

double band_key(double band) {
    if (band < 4.0) return 2.4;
    if (band >= 5.9) return 6.0;
    if (band >= 5.7) return 5.8;
    return 5.0;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string wifi_standard_name(unsigned phy_type) {
    switch (phy_type) {
        case 4:
            return "802.11a";
        case 5:
            return "802.11b";
        case 6:
            return "802.11g";
        case 7:
            return "802.11n";
        case 8:
            return "802.11ac";
        case 9:
            return "802.11ad";
        case 10:
            return "802.11ax";
        case 11:
            return "802.11be";
        default:
            return "";
    }
}

std::optional<double> band_ghz_from_frequency_khz(double freq_khz) {
    if (!std::isfinite(freq_khz)) return std::nullopt;
    const double mhz = freq_khz / 1000.0;
    if (mhz >= 2400 && mhz <= 2500) return 2.4;
    if (mhz >= 5150 && mhz < 5725) return 5.0;
    if (mhz >= 5725 && mhz < 5925) return 5.8;
    if (mhz >= 5925 && mhz <= 7125) return 6.0;
    return std::nullopt;
}

std::optional<double> band_ghz_from_channel(int channel, unsigned phy_type) {
    if (channel <= 0) return std::nullopt;
    if (phy_type == 5 || phy_type == 6) return 2.4;
    if (phy_type == 4 || phy_type == 8) return channel < 149 ? 5.0 : 5.8;
    if (channel <= 14) return 2.4;
    if ((channel >= 32 && channel <= 64) || (channel >= 100 && channel <= 144)) return 5.0;
    if (channel >= 149 && channel <= 177) return 5.8;
    return 5.0;
}

std::optional<int> theoretical_wifi_max_mbps(std::string_view standard, std::optional<double> band_ghz) {
    if (band_ghz && !std::isfinite(*band_ghz)) band_ghz.reset();
    const TableRow* row = nullptr;
    for (const auto& r : theoretical_table()) {
        if (r.standard == standard) row = &r;
    }
    if (!row) {
        if (!band_ghz) return std::nullopt;
        if (*band_ghz < 4.0) return 150;
        if (*band_ghz >= 5.9) return 1201;
        return 867;
    }
    if (!band_ghz) {
        int best = 0;
        for (const auto& [key, value] : row->cells) best = std::max(best, value);
        return best;
    }
    const double key = band_key(*band_ghz);
    const std::pair<double, int>* nearest = nullptr;
    for (const auto& cell : row->cells) {
        if (cell.first == key) return cell.second;
        // Strictly nearer only: on a tie the earlier key stays.
        if (!nearest || std::fabs(cell.first - key) < std::fabs(nearest->first - key)) nearest = &cell;
    }
    if (!nearest) return std::nullopt;  // a row without cells
    return nearest->second;
}

std::string online_game_readiness(const std::string& connection_type, bool connected,
                                  std::optional<double> link_speed_mbps, std::optional<double> theoretical_max_mbps,
                                  std::optional<double> wifi_band_ghz, std::optional<double> ping_ms,
                                  std::optional<double> packet_loss_pct) {
    const bool wifi = connection_type == "wifi";
    const bool ethernet = connection_type == "ethernet";
    if (!connected || (!wifi && !ethernet)) return "bad";
    if (ping_ms && *ping_ms >= 100.0) return "bad";
    if (packet_loss_pct && *packet_loss_pct >= 5.0) return "bad";
    if (ethernet) return (!link_speed_mbps || *link_speed_mbps < 100.0) ? "bad" : "ok";
    if (wifi_band_ghz && *wifi_band_ghz >= 4.9) {
        return (link_speed_mbps && *link_speed_mbps < 50.0) ? "bad" : "ok";
    }
    if (wifi_band_ghz && *wifi_band_ghz < 4.0) {
        if (link_speed_mbps) {
            if (*link_speed_mbps >= 100.0) return "ok";
            if (*link_speed_mbps >= 50.0) return "warn";
            return "bad";
        }
        if (theoretical_max_mbps && *theoretical_max_mbps >= 300.0) return "warn";
        return "bad";
    }
    const std::optional<double> speed = link_speed_mbps ? link_speed_mbps : theoretical_max_mbps;
    if (speed && *speed >= 100.0) return "ok";
    if (speed && *speed >= 50.0) return "warn";
    return "bad";
}

WlanReading interpret_wlan(const platform::WlanRaw& raw) {
    WlanReading r;
    r.ssid = raw.ssid;
    r.standard = wifi_standard_name(raw.phy_type);
    if (raw.tx_rate_kbps != 0 || raw.rx_rate_kbps != 0) {
        r.phy_mbps = static_cast<double>(std::max(raw.tx_rate_kbps, raw.rx_rate_kbps)) / 1000.0;
    }
    r.channel = static_cast<int>(std::min<std::uint32_t>(raw.channel, 1u << 30));
    const std::uint32_t freq =
        (raw.frequency_khz >= 2'400'000 && raw.frequency_khz <= 7'200'000) ? raw.frequency_khz : 0;
    if (freq != 0) r.band_ghz = band_ghz_from_frequency_khz(freq);
    if (!r.band_ghz && r.channel > 0) r.band_ghz = band_ghz_from_channel(r.channel, raw.phy_type);
    if (!r.band_ghz && (raw.phy_type == 4 || raw.phy_type == 8)) r.band_ghz = 5.0;
    if (!r.band_ghz && (raw.phy_type == 5 || raw.phy_type == 6)) r.band_ghz = 2.4;
    return r;
}

const std::vector<std::string>& skip_name_fragments() {
    static const std::vector<std::string> fragments = {
        "loopback",  "vethernet", "virtual", "bluetooth", "vpn",        "wan miniport",
        "isatap",    "teredo",    "6to4",    "vmware",    "virtualbox", "hyper-v",
        "wsl",       "docker",    "tap-",    "tun",       "nordlynx",   "wireguard",
        "tailscale", "zerotier",  "radmin",  "hamachi",   "pseudo",     "microsoft wi-fi direct",
        "hosted"};
    return fragments;
}

const std::vector<std::string>& virtual_name_prefixes() {
    // Linux names its virtual interfaces by these prefixes; Windows adapter
    // names carry no such convention (their types and descriptions tell).
    return platform::os_choices().virtual_adapter_prefixes;
}

bool is_skipped_adapter_name(std::string_view name, const std::vector<std::string>& prefixes) {
    const std::string low = common::lower(name);
    for (const auto& f : skip_name_fragments()) {
        if (low.find(f) != std::string::npos) return true;
    }
    for (const auto& p : prefixes) {
        if (starts_with(low, p)) return true;
    }
    return false;
}

std::optional<platform::AdapterRow> pick_adapter(const std::vector<platform::AdapterRow>& adapters,
                                                 const std::vector<std::string>& prefixes) {
    std::vector<const platform::AdapterRow*> candidates;
    for (const auto& a : adapters) {
        if (a.up && !is_skipped_adapter_name(a.name, prefixes)) candidates.push_back(&a);
    }
    if (candidates.empty()) {
        for (const auto& a : adapters) {
            if (a.up) candidates.push_back(&a);
        }
    }
    for (const char* type : {"ethernet", "wifi"}) {
        const platform::AdapterRow* best = nullptr;
        for (const auto* a : candidates) {
            if (a->type != type) continue;
            if (!best || a->speed_mbps.value_or(0.0) > best->speed_mbps.value_or(0.0)) best = a;
        }
        if (best) return *best;
    }
    return std::nullopt;
}

NetworkLinkInfo build_link_info(const std::vector<platform::AdapterRow>& adapters,
                                const std::optional<WlanReading>& wlan, const std::vector<std::string>& prefixes) {
    NetworkLinkInfo info;
    const auto chosen = pick_adapter(adapters, prefixes);
    const auto theoretical = [](const WlanReading& w) -> std::optional<double> {
        const auto max = theoretical_wifi_max_mbps(w.standard, w.band_ghz);
        if (!max || *max == 0) return std::nullopt;
        return static_cast<double>(*max);
    };
    if (!chosen) {
        if (!wlan) return info;
        info.connection_type = "wifi";
        info.connected = true;
        if (wlan->phy_mbps && *wlan->phy_mbps != 0.0) info.link_speed_mbps = wlan->phy_mbps;
        info.theoretical_max_mbps = theoretical(*wlan);
        info.wifi_band_ghz = wlan->band_ghz;
        info.wifi_standard = wlan->standard;
        info.ssid = wlan->ssid;
        return info;
    }
    info.connection_type = chosen->type;
    info.connected = true;
    info.link_speed_mbps = chosen->speed_mbps;
    info.adapter_name = chosen->name;
    if (chosen->type == "wifi" && wlan) {
        info.ssid = wlan->ssid;
        info.wifi_standard = wlan->standard;
        info.wifi_band_ghz = wlan->band_ghz;
        if (wlan->phy_mbps && *wlan->phy_mbps != 0.0) info.link_speed_mbps = wlan->phy_mbps;
        info.theoretical_max_mbps = theoretical(*wlan);
    } else if (chosen->type == "ethernet") {
        info.theoretical_max_mbps = info.link_speed_mbps;
    }
    return info;
}

LinkSources system_link_sources(const std::filesystem::path& sys_class_net) {
    LinkSources s;
    s.adapters = [sys_class_net] { return platform::read_adapters(sys_class_net); };
    s.wlan = [sys_class_net] { return platform::read_wlan(sys_class_net); };
    return s;
}

NetworkLinkInfo read_network_link_fresh(const LinkSources& sources) {
    try {
        std::vector<platform::AdapterRow> adapters;
        try {
            if (sources.adapters) adapters = sources.adapters();
        } catch (...) {
            common::log_caught("network_link read_network_link_fresh");
            adapters.clear();
        }
        std::optional<WlanReading> wlan;
        try {
            if (sources.wlan) {
                if (const auto raw = sources.wlan()) wlan = interpret_wlan(*raw);
            }
        } catch (...) {
            common::log_caught("network_link read_network_link_fresh");
            wlan.reset();
        }
        return build_link_info(adapters, wlan);
    } catch (...) {
        common::log_caught("network_link read_network_link_fresh");
        return {};
    }
}

NetworkLinkReader::NetworkLinkReader(LinkSources sources, const common::Clock& clock)
    : _sources(std::move(sources)), _clock(clock) {}

NetworkLinkInfo NetworkLinkReader::read(bool force) {
    const double now = _clock.monotonic();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!force && _has_cache && now >= _cached_at && now - _cached_at < CACHE_TTL_SEC) return _cached;
    }
    NetworkLinkInfo fresh = read_network_link_fresh(_sources);
    std::lock_guard<std::mutex> lock(_mutex);
    _cached = fresh;
    _cached_at = now;
    _has_cache = true;
    return fresh;
}

NetworkLinkInfo read_network_link(bool force) {
    static NetworkLinkReader reader;
    return reader.read(force);
}

}  // namespace velmora::network
