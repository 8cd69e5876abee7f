// ICMP echo through an unprivileged datagram socket.
#include "platform/icmp_echo.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace velmora::platform {
namespace {

constexpr std::uint8_t ECHO_REQUEST = 8;
constexpr std::uint8_t ECHO_REPLY = 0;
constexpr std::size_t HEADER_BYTES = 8;  // type, code, checksum, identifier, sequence

std::optional<in_addr> ipv4_of(const std::string& host) {
    in_addr addr{};
    if (::inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return addr;
}

class SocketEcho final : public IcmpEcho {
public:
    explicit SocketEcho(int fd) : _fd(fd) {}
    ~SocketEcho() override { ::close(_fd); }
    SocketEcho(const SocketEcho&) = delete;
    SocketEcho& operator=(const SocketEcho&) = delete;

    EchoResult echo(const std::string& host, int payload_bytes, int wait_ms) override {
        // A name that does not resolve is a lost ping, as ping reports it.
        auto addr = ipv4_of(host);
        if (!addr) {
            in6_addr v6{};
            if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return {EchoStatus::unsupported, 0.0};
            return {EchoStatus::lost, 0.0};
        }
        const std::size_t payload = static_cast<std::size_t>(std::clamp(payload_bytes, 0, 65500));
        const std::uint16_t seq = ++_seq;
        _packet.assign(HEADER_BYTES + payload, 0);
        _packet[0] = ECHO_REQUEST;
        // The kernel fills in the identifier (the socket's) and the checksum.
        _packet[6] = static_cast<std::uint8_t>(seq >> 8);
        _packet[7] = static_cast<std::uint8_t>(seq & 0xff);
        for (std::size_t i = 0; i < payload; ++i) _packet[HEADER_BYTES + i] = static_cast<std::uint8_t>(i & 0xff);
        drain();

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = *addr;
        const auto sent_at = std::chrono::steady_clock::now();
        ssize_t n;
        do {
            n = ::sendto(_fd, _packet.data(), _packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } while (n < 0 && errno == EINTR);
        // No route, no interface: nothing goes out and nothing comes back.
        if (n < 0) return {EchoStatus::lost, 0.0};

        const auto deadline = sent_at + std::chrono::milliseconds(std::max(0, wait_ms));
        _reply.resize(HEADER_BYTES + 65536);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return {EchoStatus::lost, 0.0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            pollfd p{_fd, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno != EINTR) return {EchoStatus::lost, 0.0};
            if (ready <= 0) continue;
            ssize_t got = ::recv(_fd, _reply.data(), _reply.size(), MSG_DONTWAIT);
            const auto received_at = std::chrono::steady_clock::now();
            if (got < static_cast<ssize_t>(HEADER_BYTES)) continue;
            const std::uint16_t reply_seq = static_cast<std::uint16_t>((_reply[6] << 8) | _reply[7]);
            // A late reply to an earlier echo of this socket is not this one's.
            if (_reply[0] != ECHO_REPLY || reply_seq != seq) continue;
            return {EchoStatus::reply, std::chrono::duration<double, std::milli>(received_at - sent_at).count()};
        }
    }

private:
    // Replies that came after their echo had given up.
    void drain() {
        char scrap[512];
        while (::recv(_fd, scrap, sizeof scrap, MSG_DONTWAIT) >= 0) {
        }
    }

    int _fd;
    std::uint16_t _seq = 0;
    std::vector<std::uint8_t> _packet;
    std::vector<std::uint8_t> _reply;
};

}  // namespace

std::unique_ptr<IcmpEcho> open_icmp_echo(const IcmpSocketFactory& make_socket) {
    int fd = make_socket ? make_socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)
                         : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    // EACCES: this user's group is outside net.ipv4.ping_group_range;
    // EPROTONOSUPPORT / EAFNOSUPPORT: a kernel without ping sockets.
    if (fd < 0) return nullptr;
    return std::make_unique<SocketEcho>(fd);
}

std::unique_ptr<IcmpEcho> open_icmp_echo() { return open_icmp_echo(IcmpSocketFactory{}); }

}  // namespace velmora::platform
