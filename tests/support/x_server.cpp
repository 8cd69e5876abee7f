#include "support/x_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::test {

XServer::XServer(const std::string& screen) {
    for (int attempt = 0; attempt < 5 && !_display; ++attempt) start(screen);
}

XServer::~XServer() {
    if (_pid > 0) {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
    }
}

void XServer::start(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd_arg = std::to_string(fds[1]);
    // -noreset: by default Xvfb resets when its last client leaves, and a client
    // connecting during that reset is refused ("couldn't open display"); a test
    // polls with xwininfo while its game is still starting, so that race is real.
    const char* argv[] = {"Xvfb",    "-displayfd", fd_arg.c_str(), "-nolisten", "tcp", "-noreset",
                          "-screen", "0",          screen.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return;
    }
    _pid = pid;
    // Read until the newline after the number; EOF means Xvfb gave up.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) {
        _display = ":" + number;
    } else {
        kill(_pid, SIGTERM);
        waitpid(_pid, nullptr, 0);
        _pid = -1;
    }
}

}  // namespace velmora::test
