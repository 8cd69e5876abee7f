#pragma once
// An Xvfb of the test's own on a display number it picks itself (-displayfd),
// retried when servers starting side by side contend for one number. Linux only.
#include <optional>
#include <string>

#include <sys/types.h>

namespace velmora::test {

class XServer {
public:
    // `screen`: Xvfb's screen geometry, e.g. "640x480x24".
    explicit XServer(const std::string& screen = "640x480x24");
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // ":N" once the server listens; absent when it could not start.
    const std::optional<std::string>& display() const { return _display; }

private:
    void start(const std::string& screen);
    std::optional<std::string> _display;
    pid_t _pid = -1;
};

}  // namespace velmora::test
