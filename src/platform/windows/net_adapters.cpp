// Adapters from GetAdaptersAddresses (IPv4 and IPv6, without anycast,
// multicast and DNS-server data, which the link inspector does not need).
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <vector>

#include "platform/wide_text.hpp"
#include "platform/net_adapters.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

// The fields we read sit where the 64-bit layout puts them.
static_assert(offsetof(IP_ADAPTER_ADDRESSES, Description) == 64);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, FriendlyName) == 72);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, IfType) == 100);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, OperStatus) == 104);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, TransmitLinkSpeed) == 184);

constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;  // 14
constexpr ULONG kLengthWithSpeeds = 200;  // bytes: the entry reaches ReceiveLinkSpeed

}  // namespace

std::vector<AdapterRow> read_adapters(const std::filesystem::path&) {
    std::vector<AdapterRow> rows;
    try {
        ULONG size = 15000;
        std::vector<unsigned char> buffer(size);
        ULONG rc = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                        reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (rc == ERROR_BUFFER_OVERFLOW) {
            buffer.assign(size, 0);
            rc = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                      reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        }
        if (rc != NO_ERROR) return {};
        for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
            // Software loopback, tunnel, proprietary virtual.
            if (a->IfType == 24 || a->IfType == 131 || a->IfType == 53) continue;
            AdapterRow row;
            row.name = a->FriendlyName ? platform::from_wide(a->FriendlyName) : std::string();
            if (row.name.empty() && a->Description) row.name = platform::from_wide(a->Description);
            row.type = a->IfType == 71 ? "wifi" : a->IfType == 6 ? "ethernet" : "unknown";
            row.up = a->OperStatus == 1;
            if (a->Length >= kLengthWithSpeeds && a->TransmitLinkSpeed > 0 &&
                a->TransmitLinkSpeed != static_cast<ULONG64>(-1)) {
                row.speed_mbps = static_cast<double>(a->TransmitLinkSpeed) / 1'000'000.0;
            }
            rows.push_back(std::move(row));
        }
    } catch (...) {
        common::log_caught("net_adapters read_adapters");
        rows.clear();
    }
    return rows;
}

std::vector<std::string> wifi_interface_names(const std::filesystem::path&) { return {}; }

}  // namespace velmora::platform
