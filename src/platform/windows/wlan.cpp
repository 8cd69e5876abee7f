// The native Wi-Fi service, loaded from wlanapi.dll at run time so that a
// system without it (Server editions, Wine) simply has no Wi-Fi reading.
// The result blocks are read by offset (wlan_blocks.cpp); only the entry
// points are declared here.
#include <windows.h>

#include <cstring>

#include "platform/wlan.hpp"
#include "common/log.hpp"

namespace velmora::platform {
namespace {

using OpenHandleFn = DWORD(WINAPI*)(DWORD client_version, PVOID reserved, PDWORD negotiated, PHANDLE handle);
using CloseHandleFn = DWORD(WINAPI*)(HANDLE handle, PVOID reserved);
using EnumInterfacesFn = DWORD(WINAPI*)(HANDLE handle, PVOID reserved, PVOID* list);
using QueryInterfaceFn = DWORD(WINAPI*)(HANDLE handle, const GUID* iface, int opcode, PVOID reserved, PDWORD data_size,
                                        PVOID* data, int* value_type);
using GetNetworkBssListFn = DWORD(WINAPI*)(HANDLE handle, const GUID* iface, const void* ssid, int bss_type,
                                           BOOL security_enabled, PVOID reserved, PVOID* list);
using FreeMemoryFn = VOID(WINAPI*)(PVOID memory);

constexpr int kOpcodeCurrentConnection = 7;   // wlan_intf_opcode_current_connection
constexpr int kOpcodeChannelNumber = 8;       // wlan_intf_opcode_channel_number
constexpr std::uint32_t kStateConnected = 1;  // wlan_interface_state_connected
constexpr std::size_t kSsidOffset = 520;      // DOT11_SSID inside the connection attributes
constexpr std::size_t kSsidSize = 36;         // bytes: u32 length + 32 bytes

struct Api {
    HMODULE module = nullptr;
    OpenHandleFn open = nullptr;
    CloseHandleFn close = nullptr;
    EnumInterfacesFn enum_interfaces = nullptr;
    QueryInterfaceFn query = nullptr;
    GetNetworkBssListFn bss_list = nullptr;
    FreeMemoryFn free_memory = nullptr;

    bool complete() const { return open && close && enum_interfaces && query && bss_list && free_memory; }
};

template <typename F>
F entry(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Api& api() {
    static const Api loaded = [] {
        Api a;
        a.module = LoadLibraryExW(L"wlanapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!a.module) return a;
        a.open = entry<OpenHandleFn>(a.module, "WlanOpenHandle");
        a.close = entry<CloseHandleFn>(a.module, "WlanCloseHandle");
        a.enum_interfaces = entry<EnumInterfacesFn>(a.module, "WlanEnumInterfaces");
        a.query = entry<QueryInterfaceFn>(a.module, "WlanQueryInterface");
        a.bss_list = entry<GetNetworkBssListFn>(a.module, "WlanGetNetworkBssList");
        a.free_memory = entry<FreeMemoryFn>(a.module, "WlanFreeMemory");
        return a;
    }();
    return loaded;
}

// Frees a service block when it goes out of scope.
struct Block {
    const Api& a;
    PVOID p = nullptr;
    explicit Block(const Api& api_ref) : a(api_ref) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
        if (p) a.free_memory(p);
    }
};

std::uint32_t bss_frequency_khz(const Api& a, HANDLE h, const GUID& guid, const unsigned char* ssid, int bss_type) {
    Block list(a);
    if (a.bss_list(h, &guid, ssid, bss_type, FALSE, nullptr, &list.p) != ERROR_SUCCESS || !list.p) return 0;
    std::uint32_t total = 0;
    std::memcpy(&total, list.p, sizeof(total));
    return parse_wlan_bss_first_frequency_khz(list.p, total);
}

std::optional<WlanRaw> query_interface(const Api& a, HANDLE h, const GUID& guid) {
    Block attributes(a);
    DWORD size = 0;
    int value_type = 0;
    if (a.query(h, &guid, kOpcodeCurrentConnection, nullptr, &size, &attributes.p, &value_type) != ERROR_SUCCESS ||
        !attributes.p) {
        return std::nullopt;
    }
    auto raw = parse_wlan_connection_attributes(attributes.p, size);
    if (!raw) return std::nullopt;

    Block channel(a);
    DWORD channel_size = 0;
    if (a.query(h, &guid, kOpcodeChannelNumber, nullptr, &channel_size, &channel.p, &value_type) == ERROR_SUCCESS &&
        channel.p && channel_size >= sizeof(std::uint32_t)) {
        std::memcpy(&raw->channel, channel.p, sizeof(raw->channel));
    }
    unsigned char ssid[kSsidSize];
    std::memcpy(ssid, static_cast<const unsigned char*>(attributes.p) + kSsidOffset, kSsidSize);
    raw->frequency_khz = bss_frequency_khz(a, h, guid, ssid, static_cast<int>(raw->bss_type));
    return raw;
}

}  // namespace

std::optional<WlanRaw> read_wlan(const std::filesystem::path&) {
    try {
        const Api& a = api();
        if (!a.complete()) return std::nullopt;
        DWORD negotiated = 0;
        HANDLE h = nullptr;
        if (a.open(2, nullptr, &negotiated, &h) != ERROR_SUCCESS || !h) return std::nullopt;
        std::optional<WlanRaw> found;
        {
            Block list(a);
            if (a.enum_interfaces(h, nullptr, &list.p) == ERROR_SUCCESS && list.p) {
                std::uint32_t count = 0;
                std::memcpy(&count, list.p, sizeof(count));
                const std::size_t size = 8 + static_cast<std::size_t>(count) * WLAN_INTERFACE_ENTRY_SIZE;
                for (const auto& entry : parse_wlan_interface_list(list.p, size)) {
                    if (entry.state != kStateConnected) continue;
                    GUID guid;
                    std::memcpy(&guid, entry.guid, sizeof(guid));
                    found = query_interface(a, h, guid);
                    if (found) break;
                }
            }
        }
        a.close(h, nullptr);
        return found;
    } catch (...) {
        common::log_caught("wlan read_wlan");
        return std::nullopt;
    }
}

}  // namespace velmora::platform
