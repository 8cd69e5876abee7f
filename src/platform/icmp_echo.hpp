#pragma once
// One ICMP echo without a child process. Linux: an unprivileged ICMP
// datagram socket (SOCK_DGRAM + IPPROTO_ICMP, allowed for the groups in
// net.ipv4.ping_group_range; the kernel picks the identifier and hands this
// socket only its own replies). Windows: IcmpSendEcho2 (iphlpapi). IPv4 only;
// a host that is not an IPv4 address or a name with an IPv4 address is
// reported as unsupported, so the caller can use the ping command instead.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora::platform {

enum class EchoStatus {
    reply,        // an echo reply came back
    lost,         // sent, or not sendable (no route), and nothing came back in time
    unsupported,  // not an IPv4 target, or the echo could not be attempted
};

struct EchoResult {
    EchoStatus status = EchoStatus::unsupported;
    double rtt_ms = 0.0;  // ms, round trip; meaningful for a reply
};

class IcmpEcho {
public:
    virtual ~IcmpEcho() = default;
    // One echo request with `payload_bytes` (0…65500) of payload; waits at
    // most `wait_ms` for the reply. Blocks the calling thread.
    virtual EchoResult echo(const std::string& host, int payload_bytes, int wait_ms) = 0;
};

// Opens this machine's echo channel; null when the system refuses it (the
// ICMP socket is not allowed for this user, or iphlpapi is missing).
std::unique_ptr<IcmpEcho> open_icmp_echo();

// How open_icmp_echo obtains its socket (Linux: socket(2)'s arguments and
// result; a negative result with errno set is a refusal. Windows: asked
// before IcmpCreateFile, a negative result is a refusal). Tests hand in one
// that refuses.
using IcmpSocketFactory = std::function<int(int domain, int type, int protocol)>;
std::unique_ptr<IcmpEcho> open_icmp_echo(const IcmpSocketFactory& make_socket);

}  // namespace velmora::platform
