// nl80211 answers built with libnl from the values of real `iw link` and
// `iw station dump` outputs (tests/fixtures/net/README.md), read back as a
// Wi-Fi reading.
#include <gtest/gtest.h>
#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include "network/network_link.hpp"
#include "platform/wlan.hpp"
#include "platform/linux/wlan_nl80211.hpp"

namespace velmora::network {
namespace {

std::vector<std::uint8_t> bytes_of(nl_msg* m) {
    const nlmsghdr* h = nlmsg_hdr(m);
    const auto* p = reinterpret_cast<const std::uint8_t*>(h);
    std::vector<std::uint8_t> out(p, p + h->nlmsg_len);
    nlmsg_free(m);
    return out;
}

std::vector<std::uint8_t> interface_msg(const std::string& ssid, std::uint32_t freq_mhz) {
    nl_msg* m = nlmsg_alloc();
    genlmsg_put(m, 0, 0, 28, 0, 0, NL80211_CMD_NEW_INTERFACE, 0);
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
    if (!ssid.empty()) nla_put(m, NL80211_ATTR_SSID, static_cast<int>(ssid.size()), ssid.data());
    if (freq_mhz) nla_put_u32(m, NL80211_ATTR_WIPHY_FREQ, freq_mhz);
    return bytes_of(m);
}

struct Rate {
    std::uint32_t bitrate_100kbps = 0;  // 100 kbit/s units
    bool as_u16 = false;                // older kernels send NL80211_RATE_INFO_BITRATE
    int mcs_attr = -1;                  // NL80211_RATE_INFO_{MCS,VHT_MCS,HE_MCS,EHT_MCS} or -1
};

void put_rate(nl_msg* m, int which, const Rate& r) {
    nlattr* nest = nla_nest_start(m, which);
    if (r.as_u16) {
        nla_put_u16(m, NL80211_RATE_INFO_BITRATE, static_cast<std::uint16_t>(r.bitrate_100kbps));
    } else {
        nla_put_u32(m, NL80211_RATE_INFO_BITRATE32, r.bitrate_100kbps);
    }
    if (r.mcs_attr >= 0) nla_put_u8(m, r.mcs_attr, 7);
    nla_nest_end(m, nest);
}

std::vector<std::uint8_t> station_msg(const Rate& tx, std::optional<Rate> rx = std::nullopt) {
    nl_msg* m = nlmsg_alloc();
    genlmsg_put(m, 0, 0, 28, 0, NLM_F_MULTI, NL80211_CMD_NEW_STATION, 0);
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
    nlattr* info = nla_nest_start(m, NL80211_ATTR_STA_INFO);
    put_rate(m, NL80211_STA_INFO_TX_BITRATE, tx);
    if (rx) put_rate(m, NL80211_STA_INFO_RX_BITRATE, *rx);
    nla_nest_end(m, info);
    return bytes_of(m);
}

TEST(Nl80211, Vht80TwoStreamsLink) {
    // iw link: SSID TheLanDownUnder, freq 5220, tx 866.7 MBit/s VHT-MCS 9, rx 585.0 VHT-MCS 7.
    const auto raw = platform::wlan_from_nl80211(
        interface_msg("TheLanDownUnder", 5220),
        {station_msg({8667, false, NL80211_RATE_INFO_VHT_MCS}, Rate{5850, false, NL80211_RATE_INFO_VHT_MCS})});
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->ssid, "TheLanDownUnder");
    EXPECT_EQ(raw->frequency_khz, 5'220'000u);
    EXPECT_EQ(raw->tx_rate_kbps, 866'700u);
    const WlanReading r = interpret_wlan(*raw);
    EXPECT_EQ(r.standard, "802.11ac");
    EXPECT_EQ(r.band_ghz, 5.0);
    EXPECT_EQ(r.phy_mbps, 866.7);  // the transmit rate
}

TEST(Nl80211, GenerationsFromTheTransmitRate) {
    struct Case {
        const char* label;
        Rate tx;
        std::optional<Rate> rx;
        const char* standard;
    };
    const std::vector<Case> cases = {
        // iw link: tx 144.4 MBit/s MCS 15 short GI, no rx bitrate (16-bit rate attribute).
        {"HT20 MCS 15", {1444, true, NL80211_RATE_INFO_MCS}, std::nullopt, "802.11n"},
        // iw station dump: tx 144.1 MBit/s 160MHz HE-MCS 1, rx 54.0 MBit/s legacy.
        {"HE160 MCS 1", {1441, false, NL80211_RATE_INFO_HE_MCS}, Rate{540, false, -1}, "802.11ax"},
        {"EHT", {28820, false, NL80211_RATE_INFO_EHT_MCS}, std::nullopt, "802.11be"},
        // iw link: tx and rx 144.4 MBit/s without MCS.
        {"no MCS", {1444, false, -1}, Rate{1444, false, -1}, ""},
        // A legacy transmit rate beside an HT receive rate: the receive rate tells.
        {"legacy tx, HT rx", {540, false, -1}, Rate{1300, false, NL80211_RATE_INFO_MCS}, "802.11n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto raw = platform::wlan_from_nl80211(interface_msg("BudapestNG", 2422), {station_msg(c.tx, c.rx)});
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->tx_rate_kbps, c.tx.bitrate_100kbps * 100u);
        const WlanReading r = interpret_wlan(*raw);
        EXPECT_EQ(r.standard, c.standard);
        EXPECT_EQ(r.band_ghz, 2.4);
    }
}

TEST(Nl80211, NotAssociatedOrNotAMessage) {
    EXPECT_FALSE(platform::wlan_from_nl80211(interface_msg("", 0), {}));
    EXPECT_FALSE(platform::wlan_from_nl80211({1, 2, 3}, {}));
    std::vector<std::uint8_t> lying = interface_msg("x", 2412);
    lying[0] = 0xff;  // a length beyond the buffer
    lying[1] = 0xff;
    EXPECT_FALSE(platform::wlan_from_nl80211(lying, {}));
    // Associated, but no station answer: SSID and band, no rate.
    const auto raw = platform::wlan_from_nl80211(interface_msg("Casa", 2412), {{9, 9}});
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->tx_rate_kbps, 0u);
    EXPECT_FALSE(interpret_wlan(*raw).phy_mbps);
}

// A hostile or broken answer whose fixed-width attributes are too short: the
// short values count as missing, the rest of the answer still counts.
TEST(Nl80211, ShortAttributesAreNotReadPastTheirEnd) {
    nl_msg* m = nlmsg_alloc();
    genlmsg_put(m, 0, 0, 28, 0, 0, NL80211_CMD_NEW_INTERFACE, 0);
    nla_put(m, NL80211_ATTR_SSID, 4, "Casa");
    const std::uint8_t two[2] = {0x6c, 0x09};  // 2412 as 16 bits where 32 are due
    nla_put(m, NL80211_ATTR_WIPHY_FREQ, 2, two);
    const auto iface = bytes_of(m);

    struct Case {
        const char* label;
        int attr;
        int len;
    };
    const std::vector<Case> cases = {
        {"32-bit rate of 2 bytes", NL80211_RATE_INFO_BITRATE32, 2},
        {"32-bit rate of 0 bytes", NL80211_RATE_INFO_BITRATE32, 0},
        {"16-bit rate of 1 byte", NL80211_RATE_INFO_BITRATE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        nl_msg* s = nlmsg_alloc();
        genlmsg_put(s, 0, 0, 28, 0, NLM_F_MULTI, NL80211_CMD_NEW_STATION, 0);
        nlattr* info = nla_nest_start(s, NL80211_ATTR_STA_INFO);
        nlattr* tx = nla_nest_start(s, NL80211_STA_INFO_TX_BITRATE);
        const std::uint8_t payload[2] = {0x5a, 0x5a};
        nla_put(s, c.attr, c.len, payload);
        nla_put_u8(s, NL80211_RATE_INFO_VHT_MCS, 9);
        nla_nest_end(s, tx);
        nla_nest_end(s, info);
        const auto raw = platform::wlan_from_nl80211(iface, {bytes_of(s)});
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->ssid, "Casa");
        EXPECT_EQ(raw->frequency_khz, 0u);
        EXPECT_EQ(raw->tx_rate_kbps, 0u);
        EXPECT_EQ(interpret_wlan(*raw).standard, "802.11ac");  // the MCS attribute still tells
    }
}

}  // namespace
}  // namespace velmora::network
