#include "platform/http_test_server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socket_t = SOCKET;
constexpr socket_t kNoSocket = INVALID_SOCKET;
static void close_socket(socket_t s) { closesocket(s); }
constexpr int kSendFlags = 0;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using socket_t = int;
constexpr socket_t kNoSocket = -1;
static void close_socket(socket_t s) { ::close(s); }
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

#include "common/text.hpp"

namespace velmora::test {
namespace {

void sockets_init() {
#ifdef _WIN32
    static const bool once = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)once;
#endif
}

socket_t bind_loopback(int& port, int wanted = 0) {
    sockets_init();
    socket_t s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kNoSocket) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(wanted));
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close_socket(s);
        throw std::runtime_error("bind failed");
    }
    socklen_t len = sizeof(addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return s;
}

// Waits up to `ms` for `s` to become readable.
bool readable(socket_t s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &tv) > 0;
}

class SocketConnection final : public TestConnection {
public:
    SocketConnection(socket_t s, const std::atomic<bool>& stop) : _s(s), _stop(stop) {}
    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
            const auto sent = ::send(_s, bytes.data(), chunk, kSendFlags);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    bool stopping() const override { return _stop.load(); }

private:
    socket_t _s;
    const std::atomic<bool>& _stop;
};

std::string status_line_and_headers(int status, std::string_view reason,
                                    const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    out += "Connection: close\r\n";
    return out;
}

}  // namespace

std::optional<std::string> TestRequest::header(std::string_view name) const {
    const std::string wanted = common::lower(name);
    for (const auto& [k, v] : headers) {
        if (common::lower(k) == wanted) return v;
    }
    return std::nullopt;
}

void TestConnection::nap(double seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stopping() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string http_response(int status, std::string_view reason, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string out = status_line_and_headers(status, reason, headers);
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

std::string http_head(int status, std::string_view reason, std::size_t content_length,
                      const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string out = status_line_and_headers(status, reason, headers);
    out += "Content-Length: " + std::to_string(content_length) + "\r\n\r\n";
    return out;
}

std::string http_chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
    std::string out = size;
    out += data;
    out += "\r\n";
    return out;
}

struct LoopbackServer::Impl {
    socket_t listener = kNoSocket;
    std::atomic<bool> stop{false};
    std::map<std::string, TestHandler> handlers;
    std::thread acceptor;
    mutable std::mutex mutex;  // guards workers, hit counts and last requests
    std::vector<std::thread> workers;
    std::map<std::string, int> hits;
    std::map<std::string, TestRequest> last;

    void serve(socket_t s) {
        std::string data;
        char buf[65536];
        std::size_t head_end = std::string::npos;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The head, then the body by Content-Length.
        while (head_end == std::string::npos) {
            if (stop || std::chrono::steady_clock::now() > deadline) return close_socket(s);
            if (!readable(s, 50)) continue;
            const auto got = ::recv(s, buf, sizeof(buf), 0);
            if (got <= 0) return close_socket(s);
            data.append(buf, static_cast<std::size_t>(got));
            if (static_cast<unsigned char>(data[0]) == 0x16) {
                // A TLS ClientHello: answer in plain HTTP, as a plain server does.
                SocketConnection(s, stop).write(http_response(400, "Bad Request", "plain HTTP here"));
                return close_socket(s);
            }
            head_end = data.find("\r\n\r\n");
        }
        TestRequest request;
        const auto lines = common::split(data.substr(0, head_end), "\r\n");
        const auto parts = common::split(lines.empty() ? std::string() : lines[0], " ");
        if (parts.size() >= 2) {
            request.method = parts[0];
            request.target = parts[1];
        }
        const auto q = request.target.find('?');
        request.path = request.target.substr(0, q);
        if (q != std::string::npos) request.query = request.target.substr(q + 1);
        std::size_t length = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto colon = lines[i].find(':');
            if (colon == std::string::npos) continue;
            std::string k = common::trim(lines[i].substr(0, colon));
            std::string v = common::trim(lines[i].substr(colon + 1));
            if (common::lower(k) == "content-length") {
                try {
                    length = std::stoull(v);
                } catch (...) {
                    length = 0;
                }
            }
            request.headers.emplace_back(std::move(k), std::move(v));
        }
        request.body = data.substr(head_end + 4);
        while (request.body.size() < length) {
            if (stop || std::chrono::steady_clock::now() > deadline) return close_socket(s);
            if (!readable(s, 50)) continue;
            const auto got = ::recv(s, buf, sizeof(buf), 0);
            if (got <= 0) break;
            request.body.append(buf, static_cast<std::size_t>(got));
        }
        TestHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            hits[request.path] += 1;
            last[request.path] = request;
            auto it = handlers.find(request.path);
            if (it != handlers.end()) handler = it->second;
        }
        SocketConnection connection(s, stop);
        if (handler) {
            handler(request, connection);
        } else {
            connection.write(http_response(404, "Not Found", "no such path"));
        }
#ifdef _WIN32
        shutdown(s, SD_SEND);
#else
        shutdown(s, SHUT_WR);
#endif
        // Drain briefly so the client sees an orderly close, not a reset.
        for (int i = 0; i < 20 && readable(s, 10);) {
            if (::recv(s, buf, sizeof(buf), 0) <= 0) break;
        }
        close_socket(s);
    }
};

LoopbackServer::LoopbackServer() : _impl(std::make_unique<Impl>()) {}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::on(const std::string& path, TestHandler handler) { _impl->handlers[path] = std::move(handler); }

void LoopbackServer::start(int port) {
    _impl->listener = bind_loopback(_port, port);
    listen_and_serve();
}

void LoopbackServer::start(ClosedLoopbackPort& reserved) {
    _impl->listener = static_cast<socket_t>(reserved._socket);
    _port = reserved._port;
    reserved._socket = static_cast<std::intptr_t>(kNoSocket);  // the server closes it now
    listen_and_serve();
}

void LoopbackServer::listen_and_serve() {
    ::listen(_impl->listener, 64);
    _impl->acceptor = std::thread([impl = _impl.get()] {
        while (!impl->stop) {
            if (!readable(impl->listener, 50)) continue;
            socket_t client = ::accept(impl->listener, nullptr, nullptr);
            if (client == kNoSocket) continue;
            std::lock_guard<std::mutex> lock(impl->mutex);
            impl->workers.emplace_back([impl, client] { impl->serve(client); });
        }
    });
}

void LoopbackServer::stop() {
    if (!_impl) return;
    _impl->stop = true;
    if (_impl->acceptor.joinable()) _impl->acceptor.join();
    if (_impl->listener != kNoSocket) {
        close_socket(_impl->listener);
        _impl->listener = kNoSocket;
    }
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(_impl->mutex);
        workers.swap(_impl->workers);
    }
    for (auto& w : workers) w.join();
}

int LoopbackServer::hits(const std::string& path) const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    auto it = _impl->hits.find(path);
    return it == _impl->hits.end() ? 0 : it->second;
}

std::optional<TestRequest> LoopbackServer::last(const std::string& path) const {
    std::lock_guard<std::mutex> lock(_impl->mutex);
    auto it = _impl->last.find(path);
    if (it == _impl->last.end()) return std::nullopt;
    return it->second;
}

UnansweredLoopbackPort::UnansweredLoopbackPort() {
    const socket_t listener = bind_loopback(_port);
    _listener = static_cast<std::intptr_t>(listener);
    ::listen(listener, 0);
    const socket_t filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    _filler = static_cast<std::intptr_t>(filler);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(_port));
    if (filler == kNoSocket || ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        throw std::runtime_error("could not fill the accept queue");
}

UnansweredLoopbackPort::~UnansweredLoopbackPort() {
    if (static_cast<socket_t>(_filler) != kNoSocket) close_socket(static_cast<socket_t>(_filler));
    close_socket(static_cast<socket_t>(_listener));
}

ClosedLoopbackPort::ClosedLoopbackPort() : _socket(static_cast<std::intptr_t>(bind_loopback(_port))) {}

ClosedLoopbackPort::~ClosedLoopbackPort() {
    if (static_cast<socket_t>(_socket) != kNoSocket) close_socket(static_cast<socket_t>(_socket));
}

}  // namespace velmora::test
