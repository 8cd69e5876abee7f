// The associated Wi-Fi network from nl80211 (generic netlink, libnl-genl):
// NL80211_CMD_GET_INTERFACE for SSID and centre frequency,
// NL80211_CMD_GET_STATION for the bit rates and the PHY generation.
#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/text.hpp"
#include "platform/net_adapters.hpp"
#include "platform/wlan.hpp"
#include "platform/linux/wlan_nl80211.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

// DOT11_PHY_TYPE numbers, so that both platforms feed one interpretation.
constexpr unsigned kPhyHt = 7;    // 802.11n
constexpr unsigned kPhyVht = 8;   // 802.11ac
constexpr unsigned kPhyHe = 10;   // 802.11ax
constexpr unsigned kPhyEht = 11;  // 802.11be

// Freeing the socket also closes its connection, so read_wlan can return from any point.
struct SocketDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;

struct Interface {
    bool has_ssid = false;
    std::string ssid;
    std::uint32_t frequency_mhz = 0;
};

// Zero in a rate or in phy means the kernel gave no usable value; found tells whether a station
// was parsed at all.
struct Station {
    bool found = false;
    std::uint32_t tx_kbps = 0;
    std::uint32_t rx_kbps = 0;
    unsigned phy = 0;
};

// The kernel's answer is outside input: nla_get_* reads a fixed width
// whatever the attribute holds, so an attribute shorter than its type is
// taken as missing rather than read past its end.
std::optional<std::uint32_t> get_u32(nlattr* attr) {
    if (!attr || nla_len(attr) < static_cast<int>(sizeof(std::uint32_t))) return std::nullopt;
    return nla_get_u32(attr);
}
std::optional<std::uint16_t> get_u16(nlattr* attr) {
    if (!attr || nla_len(attr) < static_cast<int>(sizeof(std::uint16_t))) return std::nullopt;
    return nla_get_u16(attr);
}

// Stores a negative number in every case, since a zero or positive value would look like success
// or like an unfinished exchange to the loop in request.
int on_error(sockaddr_nl*, nlmsgerr* err, void* arg) {
    *static_cast<int*>(arg) = err->error < 0 ? err->error : -1;
    return NL_STOP;
}
// Runs at the end-of-dump message, which is how a multi-part answer such as the station dump
// completes.
int on_finish(nl_msg*, void* arg) {
    *static_cast<int*>(arg) = 0;
    return NL_SKIP;
}
// Runs on the acknowledgement that libnl asks for by default, which completes a request that is
// not a dump.
int on_ack(nl_msg*, void* arg) {
    *static_cast<int*>(arg) = 0;
    return NL_STOP;
}

// Fills the Interface behind arg. An absent attribute leaves its field unchanged, so has_ssid
// stays false for an interface without a network.
int on_interface(nl_msg* msg, void* arg) {
    auto* out = static_cast<Interface*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1] = {};
    auto* gnlh = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(gnlh, 0), genlmsg_attrlen(gnlh, 0), nullptr);
    if (tb[NL80211_ATTR_SSID]) {
        out->has_ssid = true;
        // An SSID has at most 32 bytes and no terminating zero, so the length comes from the
        // attribute and is capped. The bytes may be in any encoding, hence the UTF-8 repair.
        const int len = std::min(32, nla_len(tb[NL80211_ATTR_SSID]));
        out->ssid = common::repair_utf8(std::string(static_cast<const char*>(nla_data(tb[NL80211_ATTR_SSID])),
                                                    static_cast<std::size_t>(std::max(0, len))));
    }
    if (const auto freq = get_u32(tb[NL80211_ATTR_WIPHY_FREQ])) out->frequency_mhz = *freq;
    return NL_SKIP;
}

// kbit/s and PHY generation of one NL80211_RATE_INFO nest.
void read_rate(nlattr* nest, std::uint32_t& kbps, unsigned* phy) {
    nlattr* rate[NL80211_RATE_INFO_MAX + 1] = {};
    if (nla_parse_nested(rate, NL80211_RATE_INFO_MAX, nest, nullptr) != 0) return;
    // Both attributes count units of 100 kbit/s.
    if (const auto r32 = get_u32(rate[NL80211_RATE_INFO_BITRATE32])) {
        // A value of 8667 becomes 866700 kbit/s, or 866.7 Mbit/s. The 32-bit attribute goes first
        // because fast rates do not fit the 16-bit one.
        kbps = *r32 * 100u;
    } else if (const auto r16 = get_u16(rate[NL80211_RATE_INFO_BITRATE])) {
        kbps = static_cast<std::uint32_t>(*r16) * 100u;
    }
    // A null phy means the caller wants only the rate. The checks below run from newest generation
    // to oldest, so the newest one present wins.
    if (!phy) return;
    if (rate[NL80211_RATE_INFO_EHT_MCS]) {
        *phy = kPhyEht;
    } else if (rate[NL80211_RATE_INFO_HE_MCS]) {
        *phy = kPhyHe;
    } else if (rate[NL80211_RATE_INFO_VHT_MCS]) {
        *phy = kPhyVht;
    } else if (rate[NL80211_RATE_INFO_MCS]) {
        *phy = kPhyHt;
    }
}

// Fills the Station behind arg from the first message that carries readable station info; messages
// without it are skipped and leave found false.
int on_station(nl_msg* msg, void* arg) {
    auto* out = static_cast<Station*>(arg);
    if (out->found) return NL_SKIP;  // a client has one station, its access point
    nlattr* tb[NL80211_ATTR_MAX + 1] = {};
    auto* gnlh = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(gnlh, 0), genlmsg_attrlen(gnlh, 0), nullptr);
    if (!tb[NL80211_ATTR_STA_INFO]) return NL_SKIP;
    nlattr* info[NL80211_STA_INFO_MAX + 1] = {};
    if (nla_parse_nested(info, NL80211_STA_INFO_MAX, tb[NL80211_ATTR_STA_INFO], nullptr) != 0) return NL_SKIP;
    out->found = true;
    if (info[NL80211_STA_INFO_TX_BITRATE]) read_rate(info[NL80211_STA_INFO_TX_BITRATE], out->tx_kbps, &out->phy);
    if (info[NL80211_STA_INFO_RX_BITRATE]) {
        // The receive rate supplies the generation only when the transmit rate gave none, so a
        // known value is not overwritten.
        read_rate(info[NL80211_STA_INFO_RX_BITRATE], out->rx_kbps, out->phy == 0 ? &out->phy : nullptr);
    }
    return NL_SKIP;
}

// Sends one request and runs `handler` on every answer; false on failure.
bool request(nl_sock* sock, int family, std::uint8_t command, int flags, unsigned ifindex,
             int (*handler)(nl_msg*, void*), void* data) {
    // The message and the callback set are both released on every path; the socket stays with the
    // caller and serves further requests.
    nl_msg* msg = nlmsg_alloc();
    if (!msg) return false;
    nl_cb* cb = nl_cb_alloc(NL_CB_DEFAULT);
    if (!cb) {
        nlmsg_free(msg);
        return false;
    }
    bool ok = false;
    if (genlmsg_put(msg, NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, flags, command, 0) &&
        nla_put_u32(msg, NL80211_ATTR_IFINDEX, ifindex) == 0) {
        // Status is 1 while answers are awaited, 0 once the exchange has completed and negative
        // after a kernel error; the callbacks below write it through their argument.
        int status = 1;
        nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, handler, data);
        nl_cb_err(cb, NL_CB_CUSTOM, on_error, &status);
        nl_cb_set(cb, NL_CB_FINISH, NL_CB_CUSTOM, on_finish, &status);
        nl_cb_set(cb, NL_CB_ACK, NL_CB_CUSTOM, on_ack, &status);
        if (nl_send_auto(sock, msg) >= 0) {
            // The socket has a receive timeout, so a silent kernel ends the loop.
            while (status > 0) {
                // On a timeout this breaks out with status still 1, so the request counts as
                // failed even if the handler has already stored something.
                if (nl_recvmsgs(sock, cb) < 0) break;
            }
            ok = status == 0;
        }
    }
    nl_cb_put(cb);
    nlmsg_free(msg);
    return ok;
}

WlanRaw assemble(const Interface& iface, const Station& station) {
    WlanRaw raw;
    raw.ssid = iface.ssid;
    raw.bss_type = 1;  // a station is always in an infrastructure BSS here
    // The kernel gives MHz and WlanRaw takes kHz: 5180 becomes 5180000.
    raw.frequency_khz = iface.frequency_mhz * 1000u;
    raw.tx_rate_kbps = station.tx_kbps;
    raw.phy_type = station.phy;
    return raw;
}

// Runs `handler` on one raw message; false when the bytes are not one.
bool feed(const std::vector<std::uint8_t>& bytes, int (*handler)(nl_msg*, void*), void* data) {
    // Checked before the header is copied, so a short or empty buffer is never read past its end.
    if (bytes.size() < sizeof(nlmsghdr)) return false;
    nlmsghdr header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    // The stated length must cover both headers, 16 + 4 bytes, and must not exceed the bytes at
    // hand, because libnl trusts it from here on.
    if (header.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN || header.nlmsg_len > bytes.size()) return false;
    // Copied into storage aligned for nlmsghdr, and cut to the stated length so trailing bytes are
    // left out.
    std::vector<std::uint8_t> aligned(bytes.begin(), bytes.begin() + header.nlmsg_len);
    nl_msg* msg = nlmsg_convert(reinterpret_cast<nlmsghdr*>(aligned.data()));
    if (!msg) return false;
    handler(msg, data);
    nlmsg_free(msg);
    return true;
}

}  // namespace

// Runs the same handlers as read_wlan on messages given as bytes, without a socket. The interface
// message must parse and carry an SSID, or there is no result.
std::optional<WlanRaw> wlan_from_nl80211(const std::vector<std::uint8_t>& interface_msg,
                                         const std::vector<std::vector<std::uint8_t>>& station_msgs) {
    try {
        Interface iface;
        if (!feed(interface_msg, on_interface, &iface) || !iface.has_ssid) return std::nullopt;
        Station station;
        // A message that feed refuses is passed over; with no usable station the network is still
        // returned, with rate and generation at 0.
        for (const auto& m : station_msgs) feed(m, on_station, &station);
        return assemble(iface, station);
    } catch (...) {
        common::log_caught("wlan_nl80211 wlan_from_nl80211");
        return std::nullopt;
    }
}

// Asks the kernel about each Wi-Fi interface in turn and returns the first one that has an SSID.
// Without Wi-Fi interfaces it returns before any socket is opened.
std::optional<WlanRaw> read_wlan(const std::filesystem::path& sys_class_net) {
    try {
        const auto names = wifi_interface_names(sys_class_net);
        if (names.empty()) return std::nullopt;
        Socket sock(nl_socket_alloc());
        if (!sock || genl_connect(sock.get()) != 0) return std::nullopt;
        // One second per receive; without this limit a missing answer would block the loop in
        // request forever.
        timeval tv{1, 0};
        setsockopt(nl_socket_get_fd(sock.get()), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        // Generic netlink families get their number at run time, so it is looked up by name; a
        // negative result means nl80211 is not available.
        const int family = genl_ctrl_resolve(sock.get(), "nl80211");
        if (family < 0) return std::nullopt;
        for (const auto& name : names) {
            const unsigned ifindex = if_nametoindex(name.c_str());
            // Zero means the name no longer maps to an interface, for example when an adapter was
            // removed after the listing.
            if (ifindex == 0) continue;
            Interface iface;
            if (!request(sock.get(), family, NL80211_CMD_GET_INTERFACE, 0, ifindex, on_interface, &iface)) continue;
            if (!iface.has_ssid) continue;  // not associated
            Station station;
            if (!request(sock.get(), family, NL80211_CMD_GET_STATION, NLM_F_DUMP, ifindex, on_station, &station)) {
                // A failed dump may have filled the station already, so it is reset; the SSID and
                // frequency are still worth returning.
                station = Station{};
            }
            return assemble(iface, station);
        }
        return std::nullopt;
    } catch (...) {
        common::log_caught("wlan_nl80211 read_wlan");
        return std::nullopt;
    }
}

}  // namespace velmora::platform
