// The native Wi-Fi service's result blocks, read at their documented offsets
// with bounds checks (the service hands us raw memory).
#include <algorithm>
#include <cstring>

#include "common/text.hpp"
#include "platform/wlan.hpp"

namespace velmora::platform {
namespace {

std::uint32_t u32_at(const unsigned char* p, std::size_t offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, p + offset, sizeof(v));  // little-endian on every Windows target
    return v;
}

}  // namespace

std::vector<WlanInterfaceEntry> parse_wlan_interface_list(const void* block, std::size_t size) {
    std::vector<WlanInterfaceEntry> out;
    if (!block || size < 8) return out;
    const auto* p = static_cast<const unsigned char*>(block);
    const std::uint32_t count = u32_at(p, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 8 + static_cast<std::size_t>(i) * WLAN_INTERFACE_ENTRY_SIZE;
        if (at + WLAN_INTERFACE_ENTRY_SIZE > size) break;
        WlanInterfaceEntry entry;
        std::memcpy(entry.guid, p + at, sizeof(entry.guid));
        entry.state = u32_at(p, at + 528);
        out.push_back(entry);
    }
    return out;
}

std::optional<WlanRaw> parse_wlan_connection_attributes(const void* block, std::size_t size) {
    if (!block || size < WLAN_CONNECTION_ATTRIBUTES_SIZE) return std::nullopt;
    const auto* p = static_cast<const unsigned char*>(block);
    WlanRaw raw;
    const std::uint32_t ssid_length = std::min<std::uint32_t>(32, u32_at(p, 520));
    raw.ssid = common::repair_utf8(std::string(reinterpret_cast<const char*>(p + 524), ssid_length));
    raw.bss_type = u32_at(p, 556);
    raw.phy_type = u32_at(p, 568);
    raw.rx_rate_kbps = u32_at(p, 580);
    raw.tx_rate_kbps = u32_at(p, 584);
    return raw;
}

std::uint32_t parse_wlan_bss_first_frequency_khz(const void* block, std::size_t size) {
    if (!block || size < 8 + WLAN_BSS_ENTRY_SIZE) return 0;
    const auto* p = static_cast<const unsigned char*>(block);
    if (u32_at(p, 4) == 0) return 0;
    const std::uint32_t khz = u32_at(p, 8 + 92);
    return (khz >= 2'400'000 && khz <= 7'200'000) ? khz : 0;
}

}  // namespace velmora::platform
