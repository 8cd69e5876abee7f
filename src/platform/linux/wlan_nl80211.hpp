#pragma once
// Wi-Fi readings from nl80211 answers.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/wlan.hpp"

namespace velmora::platform {
// The reading from nl80211 answers given as raw netlink messages (header
// included): one NL80211_CMD_GET_INTERFACE answer and the GET_STATION dump.
// Absent when the interface is not associated (no SSID) or the bytes are
// not a message. The PHY type comes from the transmit rate (else the receive
// rate): EHT → 11, HE →
// 10, VHT → 8, HT → 7, legacy → 0. Rates are the transmit rate only.
std::optional<WlanRaw> wlan_from_nl80211(const std::vector<std::uint8_t>& interface_msg,
                                         const std::vector<std::vector<std::uint8_t>>& station_msgs);

}  // namespace velmora::platform
