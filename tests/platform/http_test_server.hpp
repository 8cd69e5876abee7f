#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests and benchmarks, portable to
// the Windows cross build (Debian's cpp-httplib is a compiled library with no
// MinGW build). Handlers write raw bytes, so a test can send exactly the
// misbehaviour it needs: a wrong Content-Length, a close mid-body, a stall.
// One request per connection; every response should carry "Connection: close".
#include <atomic>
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
    std::string body;    // read by Content-Length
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

// A whole response with Content-Length and "Connection: close".
std::string http_response(int status, std::string_view reason, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& headers = {});
// Only the head, announcing `content_length` bytes (the handler writes the body).
std::string http_head(int status, std::string_view reason, std::size_t content_length,
                      const std::vector<std::pair<std::string, std::string>>& headers = {});
// One chunk of a chunked body ("" gives the last chunk).
std::string http_chunk(std::string_view data);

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
    void stop();

    int port() const { return _port; }
    std::string host_port() const { return "127.0.0.1:" + std::to_string(_port); }
    std::string url(const std::string& target) const { return "http://" + host_port() + target; }
    // How many requests reached `path` so far.
    int hits(const std::string& path) const;
    // The last request that reached `path`.
    std::optional<TestRequest> last(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
    int _port = -1;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int closed_loopback_port();

}  // namespace velmora::test
