#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests and benchmarks, portable to
// the Windows cross build (Debian's cpp-httplib is a compiled library with no
// MinGW build). Handlers write raw bytes, so a test can send exactly the
// misbehaviour it needs: a wrong Content-Length, a close mid-body, a stall.
// One request per connection; every response should carry "Connection: close".
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::test {

struct TestRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // without the query
    std::string query;   // after "?", without it
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // read by Content-Length
    std::optional<std::string> header(std::string_view name) const;
};

class TestConnection {
public:
    virtual ~TestConnection() = default;
    // Sends everything or returns false when the client is gone.
    virtual bool write(std::string_view bytes) = 0;
    // True once the server is stopping; stalling handlers end early then.
    virtual bool stopping() const = 0;
    // Sleeps up to `seconds`, returning early when the server stops.
    void nap(double seconds) const;
};

using TestHandler = std::function<void(const TestRequest&, TestConnection&)>;

// A port on 127.0.0.1 where nothing answers, for as long as this object
// lives: the socket stays bound (never listening), so a connection is refused
// and no other server of a parallel test can take the port in the meantime.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

    int port() const { return _port; }
    std::string host_port() const { return "127.0.0.1:" + std::to_string(_port); }
    std::string url(const std::string& target = "") const { return "http://" + host_port() + target; }

private:
    friend class LoopbackServer;
    int _port = -1;         // set by the socket's initialiser, so declared first
    std::intptr_t _socket;  // the platform's socket handle
};

// A whole response with Content-Length and "Connection: close".
std::string http_response(int status, std::string_view reason, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& headers = {});
// Only the head, announcing `content_length` bytes (the handler writes the body).
std::string http_head(int status, std::string_view reason, std::size_t content_length,
                      const std::vector<std::pair<std::string, std::string>>& headers = {});
// One chunk of a chunked body ("" gives the last chunk).
std::string http_chunk(std::string_view data);

// A port on 127.0.0.1 that takes no new connection: it listens with a queue
// of one that one idle connection already fills, so a connect neither
// succeeds nor is refused before the caller's connect limit ends it.
class UnansweredLoopbackPort {
public:
    UnansweredLoopbackPort();
    ~UnansweredLoopbackPort();
    UnansweredLoopbackPort(const UnansweredLoopbackPort&) = delete;
    UnansweredLoopbackPort& operator=(const UnansweredLoopbackPort&) = delete;

    std::string url(const std::string& target = "") const {
        return "http://127.0.0.1:" + std::to_string(_port) + target;
    }

private:
    std::intptr_t _listener;
    std::intptr_t _filler;
    int _port = -1;
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Exact path; an unknown path gets 404. Register before start().
    void on(const std::string& path, TestHandler handler);
    // Binds `port` (0: a free one; listening from here on) and serves on a
    // thread. Throws when the port cannot be bound.
    void start(int port = 0);
    // Starts listening on a port held closed until now (the network "comes
    // back" there) without ever letting go of it.
    void start(ClosedLoopbackPort& reserved);
    void stop();

    int port() const { return _port; }
    std::string host_port() const { return "127.0.0.1:" + std::to_string(_port); }
    std::string url(const std::string& target) const { return "http://" + host_port() + target; }
    // How many requests reached `path` so far.
    int hits(const std::string& path) const;
    // The last request that reached `path`.
    std::optional<TestRequest> last(const std::string& path) const;

private:
    void listen_and_serve();
    struct Impl;
    std::unique_ptr<Impl> _impl;
    int _port = -1;
};

}  // namespace velmora::test
