// ICMP echo through iphlpapi's IcmpSendEcho2 (no administrator rights needed).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/icmp_echo.hpp"

namespace velmora::platform {
namespace {

std::optional<IPAddr> ipv4_of(const std::string& host) {
    in_addr addr{};
    if (::inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr.s_addr;
    static const bool winsock_ready = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!winsock_ready) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    IPAddr out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return out;
}

class IcmpFileEcho final : public IcmpEcho {
public:
    explicit IcmpFileEcho(HANDLE h) : _h(h) {}
    ~IcmpFileEcho() override { IcmpCloseHandle(_h); }
    IcmpFileEcho(const IcmpFileEcho&) = delete;
    IcmpFileEcho& operator=(const IcmpFileEcho&) = delete;

    EchoResult echo(const std::string& host, int payload_bytes, int wait_ms) override {
        auto addr = ipv4_of(host);
        if (!addr) {
            in6_addr v6{};
            if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return {EchoStatus::unsupported, 0.0};
            return {EchoStatus::lost, 0.0};
        }
        const std::size_t payload = static_cast<std::size_t>(std::clamp(payload_bytes, 0, 65500));
        _data.assign(payload, 0);
        for (std::size_t i = 0; i < payload; ++i) _data[i] = static_cast<unsigned char>('a' + i % 23);
        // The reply record, the echoed data, and room for an ICMP error.
        _reply.assign(sizeof(ICMP_ECHO_REPLY) + payload + 8 + 64, 0);
        DWORD count = IcmpSendEcho2(_h, nullptr, nullptr, nullptr, *addr, _data.empty() ? nullptr : _data.data(),
                                    static_cast<WORD>(payload), nullptr, _reply.data(),
                                    static_cast<DWORD>(_reply.size()), static_cast<DWORD>(std::max(1, wait_ms)));
        if (count == 0) return {EchoStatus::lost, 0.0};
        const auto* reply = reinterpret_cast<const ICMP_ECHO_REPLY*>(_reply.data());
        if (reply->Status != IP_SUCCESS) return {EchoStatus::lost, 0.0};
        return {EchoStatus::reply, static_cast<double>(reply->RoundTripTime)};  // whole ms
    }

private:
    HANDLE _h;
    std::vector<unsigned char> _data;
    std::vector<unsigned char> _reply;
};

}  // namespace

std::unique_ptr<IcmpEcho> open_icmp_echo(const IcmpSocketFactory& make_socket) {
    // The factory is asked first: a refusal stands for a system without the
    // ICMP service.
    if (make_socket && make_socket(AF_INET, SOCK_RAW, IPPROTO_ICMP) < 0) return nullptr;
    HANDLE h = IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<IcmpFileEcho>(h);
}

std::unique_ptr<IcmpEcho> open_icmp_echo() { return open_icmp_echo(IcmpSocketFactory{}); }

}  // namespace velmora::platform
