// The frame probe inside a stand-in game (probe_host): whatever happens to
// /dev/shm, the ring's announcement or the ring, the game runs as it would
// without the probe; its announcement goes when the game ends by a signal as
// well as by exit, and Velmora's reader removes the one a killed game left.
// The test runs with a /dev/shm of its own; the small-tmpfs cases give their
// game a smaller one.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "probe/frame_ring.hpp"
#include "support/test_support.hpp"
#include "telemetry/frame_probe_reader.hpp"
#include "telemetry/frame_ring_file.hpp"

namespace {

std::string host() { return std::string(VELMORA_TEST_BIN_DIR) + "/probe_host"; }
std::string probe_library() { return VELMORA_PROBE_LIB; }
std::string ring_path(pid_t pid) { return "/dev/shm/" + velmora::test::ring_file_name(pid); }

// The game with its standard error in `err_file`; with `shm_options`, in a
// mount namespace of its own with a fresh tmpfs on /dev/shm, `fill` bytes of
// it taken by another file.
pid_t start_game(const std::string& frames, const std::string& mode, const std::string& err_file,
                 const char* shm_options = nullptr, std::size_t fill = 0) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) ::dup2(fd, 2);
    if (shm_options) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/dev/shm", "tmpfs", 0, shm_options) != 0)
            _exit(90);
        int filler = ::open("/dev/shm/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        for (std::size_t done = 0; filler >= 0 && done < fill;) {
            const char page[4096] = {};
            const ssize_t n = ::write(filler, page, std::min(sizeof page, fill - done));
            if (n <= 0) _exit(92);
            done += static_cast<std::size_t>(n);
        }
        if (filler >= 0) ::close(filler);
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

// The ring is memory of the game's own, so a /dev/shm with room for less
// than one ring takes its small announcement and the game is measured (an
// old probe's ring file there ended the game with SIGBUS). Where the
// announcement cannot be written either, or no other program could read the
// ring (a game that is not dumpable), the game runs unmeasured, one line on
// its standard error says why, and nothing of the probe is left.
TEST(ProbeInGame, SmallFullOrNoWayInLeavesTheGameRunningAsWithoutTheProbe) {
    struct Case {
        const char* what;
        const char* mode;
        const char* shm_options;  // nullptr: the test's own /dev/shm
        std::size_t fill;         // bytes of it taken before the game starts
        bool measured;
        const char* says;  // on standard error (nullptr: nothing)
    };
    const Case cases[] = {
        {"/dev/shm of 8 KiB", "default", "size=8k", 0, true, nullptr},
        {"/dev/shm full", "default", "size=8k", 8192, false,
         "no frame ring (announcing the ring in /dev/shm: No space left on device)"},
        {"a game that is not dumpable", "nondumpable", nullptr, 0, false, "not dumpable"},
    };
    velmora::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = (dir.path() / "stderr").string();
        pid_t pid = start_game("1500", c.mode, err, c.shm_options, c.fill);
        ASSERT_GT(pid, 0);
        // The game's /dev/shm, seen from here.
        const std::filesystem::path shm = "/proc/" + std::to_string(pid) + "/root/dev/shm";
        std::uint64_t counted = 0;
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 2000 && !ended; ++i) {  // at most 20 s
            if (auto n = velmora::test::announced_ring_count(shm, pid)) counted = std::max(counted, *n);
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_NE(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 90) << "cannot make a private /dev/shm (needs root)";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit code " + std::to_string(WEXITSTATUS(status)));
        EXPECT_EQ(counted > 100, c.measured) << counted << " frames counted";
        const std::string text = slurp(err);
        if (c.says) {
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        } else {
            EXPECT_EQ(text, "");
        }
        if (!c.shm_options) {
            EXPECT_FALSE(std::filesystem::exists(ring_path(pid)));
        }
    }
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

// Another program of the user goes for the game through the ring: it cuts
// the announcement short, regrows it, fills it with noise, replaces and
// unlinks it, and tries to cut the ring itself short, grow it, write it and
// punch holes into it through /proc/<pid>/fd, for 1.5 s, while Velmora's
// reader polls. Every attempt on the ring fails, the game goes on presenting
// and counting its frames (an old probe's ring file, cut short, ended it with
// SIGBUS within moments), and the reader, which found the game before, reads
// it on.
TEST(ProbeInGame, HostileProgramCannotCrashTheGameThroughItsRing) {
    velmora::test::TempDir dir;
    pid_t pid = start_game("30000", "default", (dir.path() / "stderr").string());
    ASSERT_GT(pid, 0);
    const std::string path = ring_path(pid);
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(path); })) << "no announcement appeared";
    // What the announcement names, and the ring opened through it.
    velmora::probe::FrameRingAnnouncement a{};
    {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(&a), sizeof a);
    }
    const std::string proc_fd = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(a.fd);
    auto ring = velmora::platform::open_sealed_descriptor(pid, a.fd, velmora::probe::FRAME_RING_BYTES, std::nullopt);
    ASSERT_TRUE(ring.file) << "no sealed ring behind " << proc_fd;
    auto count = [&] {
        std::uint64_t n = 0;
        EXPECT_TRUE(ring.file->read_at(offsetof(velmora::probe::FrameRingHeader, write_count), &n, sizeof n));
        return n;
    };
    // Velmora reads the game before the attack starts, and must keep reading it.
    velmora::telemetry::FrameProbeReader reader;
    ASSERT_TRUE(wait_for([&] {
        auto got = reader.read();
        return got && got->process_pid == pid && got->frames > 0;
    })) << "the game was not read";
    const std::uint64_t before = count();

    std::atomic<bool> stop{false};
    std::atomic<long long> attempts{0}, succeeded{0};
    std::thread hostile([&] {
        std::mt19937_64 rng(11);
        std::vector<char> noise(4096);
        const std::string other = path + ".other";
        for (std::uint64_t round = 0; !stop.load(); ++round) {
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd >= 0) {
                switch (round % 4) {
                    case 0:
                        (void)!::ftruncate(fd, 0);
                        break;
                    case 1:
                        (void)!::ftruncate(fd, 1 << 16);
                        break;
                    case 2:
                        for (auto& ch : noise) ch = static_cast<char>(rng());
                        (void)!::pwrite(fd, noise.data(), rng() % noise.size(), 0);
                        break;
                    case 3:
                        (void)!::pwrite(fd, &a, sizeof a, 0);
                        break;  // intact again, for a while
                }
                ::close(fd);
            }
            if (round % 7 == 0) ::unlink(path.c_str());
            if (round % 11 == 0) {
                velmora::test::write_file(other, "replaced");
                ::rename(other.c_str(), path.c_str());
            }
            int r = ::open(proc_fd.c_str(), O_RDWR | O_CLOEXEC);
            if (r < 0) continue;
            const std::uint64_t junk = rng();
            const long long ok = (::ftruncate(r, static_cast<off_t>(rng() % velmora::probe::FRAME_RING_BYTES)) == 0) +
                                 (::ftruncate(r, 2 * velmora::probe::FRAME_RING_BYTES) == 0) +
                                 (::pwrite(r, &junk, sizeof junk, static_cast<off_t>(rng() % 4096)) >= 0) +
                                 (::fallocate(r, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 1 << 16) == 0);
            void* m = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, r, 0);
            if (m != MAP_FAILED) ::munmap(m, 4096);
            attempts += 5;
            succeeded += ok + (m != MAP_FAILED);
            ::close(r);
        }
    });
    long long frames = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        if (auto got = reader.read()) frames += got->frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop.store(true);
    hostile.join();

    int status = 0;
    EXPECT_NE(waitpid(pid, &status, WNOHANG), pid)
        << (WIFSIGNALED(status) ? "the game died of signal " + std::to_string(WTERMSIG(status)) : "the game ended");
    const std::uint64_t after = count();
    EXPECT_GT(attempts.load(), 0);
    EXPECT_EQ(succeeded.load(), 0) << "of " << attempts.load() << " attempts on the ring";
    EXPECT_GT(after, before + 200) << "the game stopped counting its frames";
    EXPECT_GT(frames, 200) << "the reader lost the game";
    RecordProperty("frames_read", std::to_string(frames));
    RecordProperty("frames_presented", std::to_string(after - before));
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

// A game killed outright leaves its announcement; the reader's next poll
// removes it (its ring went with the game's memory).
TEST(ProbeInGame, AKilledGamesAnnouncementGoesAtTheNextPoll) {
    velmora::test::TempDir dir;
    pid_t pid = start_game("30000", "default", (dir.path() / "stderr").string());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(ring_path(pid)); })) << "no announcement appeared";
    velmora::telemetry::FrameProbeReader reader;
    ASSERT_TRUE(wait_for([&] {
        auto got = reader.read();
        return got && got->process_pid == pid && got->frames > 0;
    })) << "the game was not read";
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(std::filesystem::exists(ring_path(pid)));  // its own clean-up never ran
    reader.read();
    EXPECT_FALSE(std::filesystem::exists(ring_path(pid)));
}

// A game that forks: the child writes a ring of its own (it never writes the
// parent's, which it inherited mapped), the parent's goes on counting, and
// each announcement goes when its process ends.
TEST(ProbeInGame, AForkedChildWritesARingOfItsOwnAndLeavesTheParentsAlone) {
    velmora::test::TempDir dir;
    pid_t pid = start_game("4000", "fork", (dir.path() / "stderr").string());
    ASSERT_GT(pid, 0);
    auto announced = [] {
        std::set<long long> pids;
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
            const std::string name = e.path().filename().string();
            const std::string prefix = velmora::probe::FRAME_RING_NAME_PREFIX;
            if (name.rfind(prefix, 0) == 0) pids.insert(std::stoll(name.substr(prefix.size())));
        }
        return pids;
    };
    ASSERT_TRUE(wait_for([&] { return announced().size() == 2; })) << "no second ring appeared";
    const auto pids = announced();
    ASSERT_EQ(pids.count(pid), 1u);
    const long long child = *pids.begin() == pid ? *pids.rbegin() : *pids.begin();
    const auto parent_before = velmora::test::announced_ring_count("/dev/shm", pid);
    const auto child_before = velmora::test::announced_ring_count("/dev/shm", child);
    ASSERT_TRUE(parent_before && child_before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto parent_after = velmora::test::announced_ring_count("/dev/shm", pid);
    const auto child_after = velmora::test::announced_ring_count("/dev/shm", child);
    ASSERT_TRUE(parent_after && child_after);
    EXPECT_GT(*parent_after, *parent_before + 100);
    EXPECT_GT(*child_after, *child_before + 100);
    // The child counts its own frames only: it started after a quarter of the game's.
    EXPECT_LT(*child_after, *parent_after);
    int status = 0;
    ASSERT_TRUE(wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(announced().empty());
}
