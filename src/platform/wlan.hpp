#pragma once
// The associated Wi-Fi network of the first connected wireless interface.
// Windows: the native Wi-Fi service (wlanapi.dll, loaded at run time).
// Linux: nl80211 through libnl-genl. Both fail into absent.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

// What the Wi-Fi service says about one association, before interpretation.
struct WlanRaw {
    std::string ssid;                 // UTF-8, invalid bytes replaced by U+FFFD
    unsigned bss_type = 0;            // DOT11_BSS_TYPE (1 infrastructure)
    unsigned phy_type = 0;            // DOT11_PHY_TYPE numbering: 7 n, 8 ac, 10 ax, 11 be; 0 unknown
    std::uint32_t tx_rate_kbps = 0;   // kbit/s, 0 when unknown
    std::uint32_t rx_rate_kbps = 0;   // kbit/s, 0 when unknown
    std::uint32_t channel = 0;        // 0 when unknown
    std::uint32_t frequency_khz = 0;  // kHz, centre frequency; 0 when unknown
};

// First connected interface that answers; absent on any failure or off
// Windows/Linux. `sys_class_net` names the Wi-Fi interfaces on Linux.
std::optional<WlanRaw> read_wlan(const std::filesystem::path& sys_class_net = "/sys/class/net");

// ---- the Windows service's blocks, read by byte offset (64-bit layout) ----
// Pure functions, so the layouts are tested on every platform.

struct WlanInterfaceEntry {
    std::uint8_t guid[16] = {};  // InterfaceGuid as stored
    std::uint32_t state = 0;     // WLAN_INTERFACE_STATE, 1 connected
};

constexpr std::size_t WLAN_INTERFACE_ENTRY_SIZE = 532;        // bytes
constexpr std::size_t WLAN_CONNECTION_ATTRIBUTES_SIZE = 604;  // bytes
constexpr std::size_t WLAN_BSS_ENTRY_SIZE = 360;              // bytes

// WLAN_INTERFACE_INFO_LIST: count at 0, entries from 8. Entries that do not
// fit in `size` are dropped.
std::vector<WlanInterfaceEntry> parse_wlan_interface_list(const void* block, std::size_t size);

// WLAN_CONNECTION_ATTRIBUTES (opcode 7): SSID, BSS type, PHY type and both
// rates. Absent when the block is too small.
std::optional<WlanRaw> parse_wlan_connection_attributes(const void* block, std::size_t size);

// WLAN_BSS_LIST: the first entry's centre frequency in kHz when it lies in
// 2,400,000…7,200,000, else 0 (also for an empty or short list).
std::uint32_t parse_wlan_bss_first_frequency_khz(const void* block, std::size_t size);

}  // namespace velmora::platform
