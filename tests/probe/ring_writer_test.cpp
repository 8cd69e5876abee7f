// The frame probe inside a stand-in game (probe_host): whatever happens to
// /dev/shm, the game runs as it would without the probe, and its ring goes
// when the game ends by a signal as well as by exit. The test runs with a
// /dev/shm of its own; the full-tmpfs case gives its game a smaller one.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_support.hpp"

namespace {

std::string host() { return std::string(VELMORA_TEST_BIN_DIR) + "/probe_host"; }
std::string probe_library() { return VELMORA_PROBE_LIB; }
std::string ring_path(pid_t pid) { return "/dev/shm/velmora-frames-" + std::to_string(pid); }

// The game with its standard error in `err_file`; with `shm_options`, in a
// mount namespace of its own with a fresh tmpfs on /dev/shm.
pid_t start_game(const std::string& frames, const std::string& mode, const std::string& err_file,
                 const char* shm_options = nullptr) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) ::dup2(fd, 2);
    if (shm_options) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/dev/shm", "tmpfs", 0, shm_options) != 0)
            _exit(90);
    }
    const std::string h = host(), lib = probe_library();
    execl(h.c_str(), h.c_str(), lib.c_str(), frames.c_str(), mode.c_str(), static_cast<char*>(nullptr));
    _exit(91);
}

bool wait_for(const std::function<bool()>& cond, int ms = 5000) {
    for (int i = 0; i < ms / 10; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// /dev/shm with room for less than one ring: ftruncate alone promised pages
// the tmpfs did not have, and the game died of SIGBUS on its first frames.
TEST(ProbeInGame, FullSharedMemoryLeavesTheGameRunningWithoutARing) {
    velmora::test::TempDir dir;
    const std::string err = (dir.path() / "stderr").string();
    pid_t pid = start_game("3000", "default", err, "size=8k");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_NE(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 90) << "cannot make a private /dev/shm (needs root)";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "exit code " + std::to_string(WEXITSTATUS(status)));
    // One line tells why the frames of this game are not measured.
    const std::string text = slurp(err);
    EXPECT_NE(text.find("velmora frame probe: no frame ring"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// SIGTERM and SIGINT: with the default action the game ends as it would, by
// that signal, and its ring is gone; a game's own handling is left to it.
TEST(ProbeInGame, TerminationSignalsRemoveTheRingWithoutTakingOverTheGamesHandling) {
    struct Case {
        const char* what;
        const char* mode;
        int sig;
        bool ends;
        int exit_code;      // when it ends by itself (-1: ends by the signal)
        bool ring_remains;  // after the signal (or after it ended)
    };
    const Case cases[] = {
        {"SIGTERM, default action", "default", SIGTERM, true, -1, false},
        {"SIGINT, default action", "default", SIGINT, true, -1, false},
        {"SIGTERM handled by the game: it quits by itself", "handler", SIGTERM, true, 7, false},
        {"SIGINT ignored by the game: it plays on", "ignore", SIGINT, false, 0, true},
    };
    velmora::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pid_t pid = start_game("20000", c.mode, (dir.path() / "stderr").string());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(ring_path(pid)); })) << "no ring appeared";
        kill(pid, c.sig);
        int status = 0;
        const bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 1500);
        EXPECT_EQ(ended, c.ends);
        if (ended && c.exit_code < 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig);
        } else if (ended) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code);
        }
        EXPECT_EQ(std::filesystem::exists(ring_path(pid)), c.ring_remains);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        std::filesystem::remove(ring_path(pid));
    }
}
