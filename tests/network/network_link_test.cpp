// The link inspector: its tables and rules, the Wi-Fi service blocks, the
// adapter choice, /sys/class/net trees and the 4 s cache.
#include <gtest/gtest.h>

#include <cstring>

#include "network/network_link.hpp"
#include "support/test_support.hpp"

namespace velmora::network {
namespace {

using platform::AdapterRow;
using platform::WlanRaw;

TEST(LinkRules, BandFromFrequency) {
    const std::vector<std::pair<double, std::optional<double>>> cases = {
        {2'412'000, 2.4}, {5'180'000, 5.0},          {5'745'000, 5.8},  {5'955'000, 6.0}, {3'000'000, std::nullopt},
        {2'400'000, 2.4}, {2'500'000, 2.4},          {5'150'000, 5.0},  {5'725'000, 5.8}, {5'925'000, 6.0},
        {7'125'000, 6.0}, {7'126'000, std::nullopt}, {0, std::nullopt},
    };
    for (const auto& [khz, band] : cases) {
        SCOPED_TRACE(khz);
        EXPECT_EQ(band_ghz_from_frequency_khz(khz), band);
    }
}

TEST(LinkRules, BandFromChannel) {
    struct Case {
        int channel;
        unsigned phy;
        std::optional<double> band;
    };
    const std::vector<Case> cases = {
        {36, 10, 5.0},        {1, 10, 2.4},          {149, 8, 5.8}, {161, 7, 5.8}, {200, 0, 5.0},
        {0, 0, std::nullopt}, {-3, 8, std::nullopt}, {36, 6, 2.4},  {11, 4, 5.0},  {14, 0, 2.4},
        {100, 0, 5.0},        {177, 0, 5.8},         {20, 0, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + "/" + std::to_string(c.phy));
        EXPECT_EQ(band_ghz_from_channel(c.channel, c.phy), c.band);
    }
}

TEST(LinkRules, TheoreticalMaximumWithTheNearestKey) {
    struct Case {
        std::string standard;
        std::optional<double> band;
        std::optional<int> mbps;
    };
    const std::vector<Case> cases = {
        {"802.11ax", 6.0, 1201},
        {"802.11be", 6.0, 2882},
        {"802.11be", std::nullopt, 2882},
        {"802.11ac", 2.4, 867},
        {"802.11n", 5.8, 300},
        {"802.11a", 2.4, 54},
        {"", 2.4, 150},
        {"", 5.0, 867},
        {"", 6.0, 1201},
        {"", std::nullopt, std::nullopt},
        {"802.11ad", 5.0, 4600},
        {"802.11b", 6.0, 11},
        {"802.11n", 6.0, 300},
        {"802.11ax", 5.5, 1201},
        {"802.11be", 5.75, 2402},
        {"802.11n", std::nullopt, 300},
        {"802.11z", 3.0, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standard + " " + (c.band ? std::to_string(*c.band) : "absent"));
        EXPECT_EQ(theoretical_wifi_max_mbps(c.standard, c.band), c.mbps);
    }
}

TEST(LinkRules, PhyTypeNames) {
    EXPECT_EQ(wifi_standard_name(4), "802.11a");
    EXPECT_EQ(wifi_standard_name(7), "802.11n");
    EXPECT_EQ(wifi_standard_name(11), "802.11be");
    EXPECT_EQ(wifi_standard_name(3), "");
    EXPECT_EQ(wifi_standard_name(12), "");
}

TEST(LinkRules, OnlineGameReadiness) {
    struct In {
        const char* connection_type;
        bool connected = false;
        std::optional<double> link_speed_mbps, theoretical_max_mbps, wifi_band_ghz, ping_ms, packet_loss_pct;
    };
    struct Case {
        const char* label;
        In in;
        const char* level;
    };
    const std::vector<Case> cases = {
        {"ethernet 1000, ping 20", {"ethernet", true, 1000.0, std::nullopt, std::nullopt, 20.0, std::nullopt}, "ok"},
        {"ethernet 10", {"ethernet", true, 10.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "bad"},
        {"ethernet, no speed",
         {"ethernet", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         "bad"},
        {"ping 100", {"ethernet", true, 1000.0, std::nullopt, std::nullopt, 100.0, std::nullopt}, "bad"},
        {"loss 5", {"wifi", true, 866.0, std::nullopt, 5.0, std::nullopt, 5.0}, "bad"},
        {"not connected", {"ethernet", false, 1000.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "bad"},
        {"unknown type", {"unknown", true, 1000.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "bad"},
        {"5 GHz PHY 40", {"wifi", true, 40.0, std::nullopt, 5.0, std::nullopt, std::nullopt}, "bad"},
        {"5 GHz no PHY", {"wifi", true, std::nullopt, std::nullopt, 5.0, std::nullopt, std::nullopt}, "ok"},
        {"2.4 GHz PHY 72", {"wifi", true, 72.0, std::nullopt, 2.4, std::nullopt, std::nullopt}, "warn"},
        {"2.4 GHz PHY 144", {"wifi", true, 144.0, std::nullopt, 2.4, std::nullopt, std::nullopt}, "ok"},
        {"2.4 GHz theoretical 574", {"wifi", true, std::nullopt, 574.0, 2.4, std::nullopt, std::nullopt}, "warn"},
        {"2.4 GHz theoretical 150", {"wifi", true, std::nullopt, 150.0, 2.4, std::nullopt, std::nullopt}, "bad"},
        {"no band, speed 60", {"wifi", true, 60.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "warn"},
        {"no band, theoretical 300",
         {"wifi", true, std::nullopt, 300.0, std::nullopt, std::nullopt, std::nullopt},
         "ok"},
        {"no band, nothing",
         {"wifi", true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         "bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(
            online_game_readiness(c.in.connection_type, c.in.connected, c.in.link_speed_mbps, c.in.theoretical_max_mbps,
                                  c.in.wifi_band_ghz, c.in.ping_ms, c.in.packet_loss_pct),
            c.level);
    }
}

TEST(WlanReading, BandFromFrequencyThenChannelThenPhy) {
    WlanRaw raw;
    raw.ssid = "Casa";
    raw.phy_type = 10;
    raw.tx_rate_kbps = 866'700;
    raw.rx_rate_kbps = 400'000;
    raw.channel = 1;
    raw.frequency_khz = 5'180'000;
    WlanReading r = interpret_wlan(raw);
    EXPECT_EQ(r.standard, "802.11ax");
    EXPECT_EQ(r.phy_mbps, 866.7);
    EXPECT_EQ(r.band_ghz, 5.0);  // the frequency wins over channel 1
    EXPECT_EQ(r.channel, 1);

    raw.frequency_khz = 3'000'000;  // out of range: the channel decides
    EXPECT_EQ(interpret_wlan(raw).band_ghz, 2.4);
    raw.channel = 0;
    raw.phy_type = 8;
    EXPECT_EQ(interpret_wlan(raw).band_ghz, 5.0);
    raw.phy_type = 6;
    EXPECT_EQ(interpret_wlan(raw).band_ghz, 2.4);
    raw.phy_type = 10;
    EXPECT_FALSE(interpret_wlan(raw).band_ghz);
    raw.tx_rate_kbps = raw.rx_rate_kbps = 0;
    EXPECT_FALSE(interpret_wlan(raw).phy_mbps);
}

void put_u32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(WlanBlocks, InterfaceListEntriesAndTheirState) {
    std::vector<unsigned char> list(8 + 2 * platform::WLAN_INTERFACE_ENTRY_SIZE, 0);
    put_u32(list, 0, 2);
    list[8] = 0xAB;                   // first byte of the first GUID
    put_u32(list, 8 + 528, 4);        // disconnected
    put_u32(list, 8 + 532 + 528, 1);  // connected
    const auto entries = platform::parse_wlan_interface_list(list.data(), list.size());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].guid[0], 0xAB);
    EXPECT_EQ(entries[0].state, 4u);
    EXPECT_EQ(entries[1].state, 1u);
    // A count larger than the block: only whole entries are read.
    put_u32(list, 0, 50);
    EXPECT_EQ(platform::parse_wlan_interface_list(list.data(), list.size()).size(), 2u);
    EXPECT_TRUE(platform::parse_wlan_interface_list(nullptr, 0).empty());
}

TEST(WlanBlocks, ConnectionAttributes) {
    std::vector<unsigned char> block(platform::WLAN_CONNECTION_ATTRIBUTES_SIZE, 0);
    const std::string ssid = "Caf\xC3\xA9 \xFF";  // UTF-8 "Café " and one invalid byte
    put_u32(block, 520, static_cast<std::uint32_t>(ssid.size()));
    std::memcpy(block.data() + 524, ssid.data(), ssid.size());
    put_u32(block, 556, 1);
    put_u32(block, 568, 8);
    put_u32(block, 580, 526'500);
    put_u32(block, 584, 780'000);
    const auto raw = platform::parse_wlan_connection_attributes(block.data(), block.size());
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->ssid, "Caf\xC3\xA9 \xEF\xBF\xBD");
    EXPECT_EQ(raw->bss_type, 1u);
    EXPECT_EQ(raw->phy_type, 8u);
    EXPECT_EQ(raw->rx_rate_kbps, 526'500u);
    EXPECT_EQ(raw->tx_rate_kbps, 780'000u);

    put_u32(block, 520, 200);  // a length beyond 32 is cut at 32
    std::memset(block.data() + 524, 'A', 32);
    EXPECT_EQ(platform::parse_wlan_connection_attributes(block.data(), block.size())->ssid, std::string(32, 'A'));
    EXPECT_FALSE(platform::parse_wlan_connection_attributes(block.data(), 600));
}

TEST(WlanBlocks, FirstBssFrequencyOnly) {
    std::vector<unsigned char> list(8 + 2 * platform::WLAN_BSS_ENTRY_SIZE, 0);
    put_u32(list, 0, static_cast<std::uint32_t>(list.size()));
    put_u32(list, 4, 2);
    // Beacon period 100 (a u16 at 56 of the entry) must not be taken for anything.
    list[8 + 56] = 100;
    put_u32(list, 8 + 92, 5'180'000);
    put_u32(list, 8 + 360 + 92, 2'412'000);
    EXPECT_EQ(platform::parse_wlan_bss_first_frequency_khz(list.data(), list.size()), 5'180'000u);
    WlanRaw raw;
    raw.frequency_khz = platform::parse_wlan_bss_first_frequency_khz(list.data(), list.size());
    EXPECT_EQ(interpret_wlan(raw).band_ghz, 5.0);

    put_u32(list, 8 + 92, 3'000'000);  // in range for the service, no band for us
    EXPECT_EQ(platform::parse_wlan_bss_first_frequency_khz(list.data(), list.size()), 3'000'000u);
    put_u32(list, 8 + 92, 7'200'001);
    EXPECT_EQ(platform::parse_wlan_bss_first_frequency_khz(list.data(), list.size()), 0u);
    put_u32(list, 4, 0);
    EXPECT_EQ(platform::parse_wlan_bss_first_frequency_khz(list.data(), list.size()), 0u);
    EXPECT_EQ(platform::parse_wlan_bss_first_frequency_khz(list.data(), 100), 0u);
}

AdapterRow row(std::string name, std::string type, bool up, std::optional<double> speed) {
    return AdapterRow{std::move(name), std::move(type), up, speed};
}

TEST(LinkAssembly, EthernetWinsOverConnectedWifi) {
    WlanReading wlan;
    wlan.ssid = "Casa";
    wlan.standard = "802.11ax";
    wlan.phy_mbps = 1200.0;
    wlan.band_ghz = 5.0;
    const NetworkLinkInfo info =
        build_link_info({row("Wi-Fi", "wifi", true, 866.0), row("Ethernet", "ethernet", true, 1000.0)}, wlan, {});
    EXPECT_EQ(info.connection_type, "ethernet");
    EXPECT_TRUE(info.connected);
    EXPECT_EQ(info.link_speed_mbps, 1000.0);
    EXPECT_EQ(info.theoretical_max_mbps, 1000.0);
    EXPECT_EQ(info.adapter_name, "Ethernet");
    EXPECT_EQ(info.ssid, "");
    EXPECT_EQ(info.wifi_standard, "");
    EXPECT_FALSE(info.wifi_band_ghz);
}

TEST(LinkAssembly, WifiAdapterTakesTheWlanReading) {
    WlanReading wlan;
    wlan.ssid = "Casa";
    wlan.standard = "802.11ac";
    wlan.phy_mbps = 585.0;
    wlan.band_ghz = 5.8;
    const NetworkLinkInfo info = build_link_info({row("Wi-Fi", "wifi", true, 300.0)}, wlan, {});
    EXPECT_EQ(info.connection_type, "wifi");
    EXPECT_EQ(info.link_speed_mbps, 585.0);
    EXPECT_EQ(info.theoretical_max_mbps, 867.0);
    EXPECT_EQ(info.wifi_band_ghz, 5.8);
    EXPECT_EQ(info.ssid, "Casa");
    EXPECT_EQ(info.adapter_name, "Wi-Fi");
}

TEST(LinkAssembly, NoAdapterUpButWlanConnected) {
    WlanReading wlan;
    wlan.ssid = "Rede";
    wlan.standard = "802.11n";
    wlan.band_ghz = 2.4;
    const NetworkLinkInfo info = build_link_info({row("Wi-Fi", "wifi", false, std::nullopt)}, wlan, {});
    EXPECT_EQ(info.connection_type, "wifi");
    EXPECT_TRUE(info.connected);
    EXPECT_FALSE(info.link_speed_mbps);
    EXPECT_EQ(info.theoretical_max_mbps, 150.0);
    EXPECT_EQ(info.adapter_name, "");
    EXPECT_EQ(info.ssid, "Rede");

    const NetworkLinkInfo none = build_link_info({}, std::nullopt, {});
    EXPECT_EQ(none.connection_type, "unknown");
    EXPECT_FALSE(none.connected);
}

TEST(LinkAssembly, SkipListIsDroppedWhenEveryUpAdapterMatches) {
    const auto only_vpn =
        pick_adapter({row("NordVPN Ethernet", "ethernet", true, 100.0), row("Cabo", "ethernet", false, 1000.0)}, {});
    ASSERT_TRUE(only_vpn);
    EXPECT_EQ(only_vpn->name, "NordVPN Ethernet");
    // An unknown adapter is never chosen, even when it is the only one up.
    EXPECT_FALSE(pick_adapter({row("Mystery", "unknown", true, 1000.0)}, {}));
    // Highest speed; absent counts as 0; a tie keeps the first.
    const auto fastest = pick_adapter({row("A", "ethernet", true, std::nullopt), row("B", "ethernet", true, 100.0),
                                       row("C", "ethernet", true, 100.0)},
                                      {});
    EXPECT_EQ(fastest->name, "B");
    EXPECT_TRUE(is_skipped_adapter_name("vEthernet (WSL)", {}));
    EXPECT_TRUE(is_skipped_adapter_name("Radmin VPN", {}));
    EXPECT_FALSE(is_skipped_adapter_name("Local Area Connection", {}));
    EXPECT_TRUE(is_skipped_adapter_name("docker0", {"docker"}));
    EXPECT_FALSE(is_skipped_adapter_name("wlo1", {"lo"}));  // prefixes, not substrings
}

std::filesystem::path tree(const std::string& machine) {
    return test::fixtures_dir() / "sysfs" / machine / "class" / "net";
}

#ifndef _WIN32
TEST(LinuxAdapters, SysfsTrees) {
    const auto desktop = platform::read_adapters(tree("desktop-ethernet-up"));
    std::vector<std::string> names;
    for (const auto& a : desktop) names.push_back(a.name);
    // Loopback and the tailscale tunnel (ARPHRD_NONE) are not adapters; the order is the ifindex.
    EXPECT_EQ(names, (std::vector<std::string>{"enp3s0", "wlo1", "docker0", "veth1a2b3c", "br-5f1e2d"}));
    EXPECT_EQ(desktop[0].type, "ethernet");
    EXPECT_EQ(desktop[0].speed_mbps, 1000.0);
    EXPECT_EQ(desktop[1].type, "wifi");
    EXPECT_FALSE(desktop[1].speed_mbps);

    const auto bond = platform::read_adapters(tree("node-exporter-bond"));
    ASSERT_EQ(bond.size(), 3u);        // the plain files eth0 and bonding_masters are not interfaces
    EXPECT_FALSE(bond[0].speed_mbps);  // bond0 speed -1
    EXPECT_TRUE(platform::read_adapters(tree("no-such-machine")).empty());
    EXPECT_EQ(platform::wifi_interface_names(tree("laptop-wifi-only")), (std::vector<std::string>{"wlp0s20f3"}));
}
#endif

#ifndef _WIN32
// The fixture trees' adapters with a scripted Wi-Fi reading (nl80211 has no
// such interfaces here).
LinkSources fixture_sources(const std::string& machine, std::optional<WlanRaw> wlan) {
    LinkSources s;
    const auto root = tree(machine);
    s.adapters = [root] { return platform::read_adapters(root); };
    s.wlan = [wlan] { return wlan; };
    return s;
}

TEST(LinuxAdapters, RecordsOfTheFixtureMachines) {
    WlanRaw wifi;
    wifi.ssid = "Lar";
    wifi.phy_type = 8;
    wifi.tx_rate_kbps = 866'700;
    wifi.frequency_khz = 5'500'000;

    const NetworkLinkInfo desktop = read_network_link_fresh(fixture_sources("desktop-ethernet-up", wifi));
    EXPECT_EQ(desktop.connection_type, "ethernet");
    EXPECT_EQ(desktop.adapter_name, "enp3s0");  // docker0 at 10000 Mbps is skipped
    EXPECT_EQ(desktop.link_speed_mbps, 1000.0);
    EXPECT_EQ(desktop.ssid, "");

    const NetworkLinkInfo laptop = read_network_link_fresh(fixture_sources("laptop-wifi-only", wifi));
    EXPECT_EQ(laptop.connection_type, "wifi");
    EXPECT_EQ(laptop.adapter_name, "wlp0s20f3");
    EXPECT_EQ(laptop.link_speed_mbps, 866.7);
    EXPECT_EQ(laptop.wifi_band_ghz, 5.0);
    EXPECT_EQ(laptop.wifi_standard, "802.11ac");
    EXPECT_EQ(laptop.theoretical_max_mbps, 867.0);
    EXPECT_EQ(laptop.ssid, "Lar");

    const NetworkLinkInfo skipped = read_network_link_fresh(fixture_sources("all-skipped", std::nullopt));
    EXPECT_EQ(skipped.connection_type, "ethernet");
    EXPECT_EQ(skipped.adapter_name, "docker0");

    const NetworkLinkInfo nothing = read_network_link_fresh(fixture_sources("nothing-up", std::nullopt));
    EXPECT_EQ(nothing.connection_type, "unknown");
    EXPECT_FALSE(nothing.connected);
    EXPECT_EQ(nothing.adapter_name, "");
}
#endif

TEST(LinkCache, FourSecondsThenFreshAndForceAlwaysFresh) {
    int adapter_reads = 0;
    LinkSources s;
    s.adapters = [&] {
        ++adapter_reads;
        return std::vector<AdapterRow>{row("Ethernet", "ethernet", true, 100.0 * adapter_reads)};
    };
    s.wlan = [] { return std::optional<WlanRaw>(); };
    common::ManualClock clock;
    NetworkLinkReader reader(s, clock);
    EXPECT_EQ(reader.read().link_speed_mbps, 100.0);
    clock.advance(3.9);
    EXPECT_EQ(reader.read().link_speed_mbps, 100.0);
    EXPECT_EQ(adapter_reads, 1);
    EXPECT_EQ(reader.read(true).link_speed_mbps, 200.0);
    clock.advance(4.0);
    EXPECT_EQ(reader.read().link_speed_mbps, 300.0);
    EXPECT_EQ(adapter_reads, 3);
}

TEST(LinkCache, ThrowingSourcesGiveTheDefaultRecord) {
    LinkSources s;
    s.adapters = []() -> std::vector<AdapterRow> { throw std::runtime_error("boom"); };
    s.wlan = []() -> std::optional<WlanRaw> { throw std::runtime_error("boom"); };
    const NetworkLinkInfo info = read_network_link_fresh(s);
    EXPECT_EQ(info.connection_type, "unknown");
    EXPECT_FALSE(info.connected);
}

TEST(SystemLink, RealReadersFailCleanly) {
    // No Wi-Fi here (and under Wine the WLAN service is missing): absent, no error.
    EXPECT_FALSE(platform::read_wlan(tree("laptop-wifi-only")));
    // The real adapter list reads without error; inside the test namespace
    // only the loopback exists, which is never an adapter.
    const auto adapters = platform::read_adapters();
    for (const auto& a : adapters) {
        EXPECT_FALSE(a.name.empty());
        EXPECT_TRUE(a.type == "wifi" || a.type == "ethernet" || a.type == "unknown") << a.type;
        if (a.speed_mbps) {
            EXPECT_GT(*a.speed_mbps, 0.0) << a.name;
        }
    }
    // The cached system read is the interpretation of exactly these readings.
    const auto raw = platform::read_wlan();
    std::optional<WlanReading> wlan;
    if (raw) wlan = interpret_wlan(*raw);
    const NetworkLinkInfo expected = build_link_info(adapters, wlan);
    const NetworkLinkInfo info = read_network_link(true);
    EXPECT_EQ(info.connection_type, expected.connection_type);
    EXPECT_EQ(info.connected, expected.connected);
    EXPECT_EQ(info.adapter_name, expected.adapter_name);
    EXPECT_EQ(info.link_speed_mbps, expected.link_speed_mbps);
    EXPECT_EQ(info.ssid, expected.ssid);
#ifndef _WIN32
    // In a network namespace of its own (how the suite runs) only the
    // loopback exists, and the loopback is never an adapter.
    std::vector<std::string> interfaces;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/sys/class/net", ec))
        interfaces.push_back(e.path().filename().string());
    if (interfaces == std::vector<std::string>{"lo"}) {
        EXPECT_TRUE(adapters.empty());
        EXPECT_EQ(info.connection_type, "unknown");
        EXPECT_FALSE(info.connected);
        EXPECT_EQ(info.adapter_name, "");
    }
#endif
}

}  // namespace
}  // namespace velmora::network
