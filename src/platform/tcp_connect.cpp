// A TCP connection test with a deadline: non-blocking connect, then wait
// for the socket to become writable.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/net_adapters.hpp"
#include "common/log.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace velmora::platform {
namespace {

#ifdef _WIN32
using socket_t = SOCKET;
constexpr socket_t kNoSocket = INVALID_SOCKET;
void close_socket(socket_t s) { closesocket(s); }
// Winsock must be started before any socket call. The static runs WSAStartup once, even with
// several threads arriving together, and its result is kept for later calls.
bool sockets_ready() {
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}
#else
using socket_t = int;
constexpr socket_t kNoSocket = -1;
void close_socket(socket_t s) { ::close(s); }
bool sockets_ready() { return true; }
#endif

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Tries one resolved address; true when connected within `timeout_ms`.
bool connect_one(const addrinfo* ai, int timeout_ms, std::string* error) {
    socket_t s = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == kNoSocket) {
        set_error(error, "socket failed");
        return false;
    }
#ifdef _WIN32
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
#else
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL, 0) | O_NONBLOCK);
#endif
    bool ok = false;
    const int rc = ::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen));
    if (rc == 0) {
        ok = true;
    } else {
#ifdef _WIN32
        const bool pending = WSAGetLastError() == WSAEWOULDBLOCK;
#else
        // EINPROGRESS means the attempt goes on in the background; other codes are a failure known
        // at once.
        const bool pending = errno == EINPROGRESS;
#endif
        if (!pending) {
            set_error(error, "connect failed");
        } else {
#ifdef _WIN32
            fd_set writable;
            // Winsock reports a failed connect in the exception set, not the writable one. Without
            // this set a refused connection would look like a timeout.
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000.
            timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
            const int n = ::select(0, nullptr, &writable, &failed, &tv);
            const bool ready = n > 0 && FD_ISSET(s, &writable);
#else
            pollfd p{s, POLLOUT, 0};
            const int n = ::poll(&p, 1, timeout_ms);
            const bool ready = n > 0 && (p.revents & POLLOUT);
#endif
            if (n == 0) {
                set_error(error, "timed out");
            } else if (ready) {
                // Writable only says that the attempt has ended. SO_ERROR tells how: 0 is a
                // connection, anything else the reason it failed.
                int so_error = 0;
                socklen_t len = sizeof(so_error);
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
                ok = so_error == 0;
                if (!ok) set_error(error, std::string("connect failed: ") + std::strerror(so_error));
            } else {
                set_error(error, "connect failed");
            }
        }
    }
    close_socket(s);
    return ok;
}

}  // namespace

bool tcp_connect(const std::string& host, int port, double timeout_sec, std::string* error) {
    try {
        if (!sockets_ready()) {
            set_error(error, "sockets unavailable");
            return false;
        }
        if (port <= 0 || port > 65535) {
            set_error(error, "bad port");
            return false;
        }
        addrinfo hints{};
        // Both IPv4 and IPv6 addresses are asked for; the loop below tries them in the order the
        // resolver gives.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
            set_error(error, "could not resolve " + host);
            return false;
        }
        // 2.5 s becomes 2500 ms. Zero and negative values become 1 ms, large ones stop at ten
        // minutes, and NaN or infinity gives 800 ms. The finite check comes first because clamp
        // cannot bring a NaN into range.
        const double ms = std::isfinite(timeout_sec) ? std::clamp(timeout_sec * 1000.0, 1.0, 600000.0) : 800.0;
        bool ok = false;
        // Each address gets the full time, so three silent ones at 800 ms take about 2.4 s, with
        // name resolution on top. A later failure overwrites the error text of an earlier one.
        for (const addrinfo* ai = found; ai && !ok; ai = ai->ai_next) {
            ok = connect_one(ai, static_cast<int>(ms), error);
        }
        ::freeaddrinfo(found);
        return ok;
    } catch (...) {
        common::log_caught("tcp_connect tcp_connect");
        set_error(error, "unexpected error");
        return false;
    }
}

}  // namespace velmora::platform
