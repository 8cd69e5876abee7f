#include "telemetry/frame_probe_reader.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "telemetry/frame_ring_file.hpp"
#include "support/test_support.hpp"

using namespace velmora::telemetry;
using velmora::test::RingFile;
using velmora::test::TempDir;

namespace {

constexpr std::uint64_t MS = 1'000'000;  // ns
constexpr std::uint64_t T0 = 1'000'000 * MS;

// A folder of rings with a scripted clock, process table and foreground.
struct Bench {
    TempDir dir;
    std::uint64_t now = T0;
    std::set<long long> alive{100, 200};
    std::map<long long, std::uint64_t> started;  // clock ticks; a pid missing here: start unknown
    std::optional<long long> foreground;
    FrameProbeReader reader{options()};

    FrameProbeOptions options() {
        FrameProbeOptions o;
        o.folder = dir.path();
        o.now_ns = [this] { return now; };
        o.process_exists = [this](long long pid) { return alive.count(pid) > 0; };
        o.process_start_ticks = [this](long long pid) -> std::optional<std::uint64_t> {
            auto it = started.find(pid);
            if (it == started.end()) return std::nullopt;
            return it->second;
        };
        o.foreground_pid = [this] { return foreground; };
        o.open_ring = velmora::test::open_own_ring;
        return o;
    }
};

// `n` presents `step` apart, the last one at `end`.
void present_until(RingFile& ring, std::uint64_t end, int n, std::uint64_t step) {
    for (int i = n - 1; i >= 0; --i) ring.present(end - static_cast<std::uint64_t>(i) * step);
}

}  // namespace

TEST(FrameProbeReader, DeliversTheFramesSinceTheLastReadWithNameAndPid) {
    Bench b;
    RingFile ring(b.dir.path(), 100, "vkcube");
    present_until(ring, b.now, 50, 10 * MS);  // 100 fps
    auto first = b.reader.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->process_name, "vkcube");
    EXPECT_EQ(first->process_pid, 100);
    EXPECT_EQ(first->api, "vulkan");
    EXPECT_EQ(first->frames, 50);
    ASSERT_EQ(first->frame_times_ms.size(), 49u);
    EXPECT_DOUBLE_EQ(*first->fps, 100.0);
    EXPECT_DOUBLE_EQ(*first->frametime_ms, 10.0);

    // Next read: only the new frames, the first interval measured from the last old frame.
    b.now += 500 * MS;
    present_until(ring, b.now, 25, 20 * MS);
    auto second = b.reader.read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->frames, 25);
    ASSERT_EQ(second->frame_times_ms.size(), 25u);
    EXPECT_DOUBLE_EQ(second->frame_times_ms.front(), 500.0 - 24 * 20.0);
    EXPECT_DOUBLE_EQ(second->frame_times_ms.back(), 20.0);

    // Nothing new: the game is still there, without a frame rate.
    auto idle = b.reader.read();
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->frames, 0);
    EXPECT_FALSE(idle->fps);
    EXPECT_EQ(idle->process_name, "vkcube");
}

TEST(FrameProbeReader, SilentOrGoneRingsStopCounting) {
    struct Case {
        const char* what;
        std::uint64_t silence;
        bool alive;
        bool counts;
    };
    const Case cases[] = {
        {"presented 1.9 s ago", 1900 * MS, true, true},
        {"silent for 2.1 s", 2100 * MS, true, false},
        {"process gone", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        RingFile ring(b.dir.path(), 100, "game");
        present_until(ring, b.now, 10, 5 * MS);
        b.now += c.silence;
        if (!c.alive) b.alive.clear();
        EXPECT_EQ(b.reader.read().has_value(), c.counts);
    }
}

TEST(FrameProbeReader, PicksTheForegroundGameElseTheLatestPresenter) {
    Bench b;
    RingFile slow(b.dir.path(), 100, "slow");
    RingFile fast(b.dir.path(), 200, "fast");
    present_until(slow, b.now, 10, 30 * MS);
    present_until(fast, b.now - 5 * MS, 10, 5 * MS);
    b.foreground = 100;
    auto fg = b.reader.read();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->process_name, "slow");

    // No foreground: the one shown last time stays while it presents...
    b.foreground.reset();
    b.now += 100 * MS;
    slow.present(b.now - 50 * MS);
    fast.present(b.now);
    EXPECT_EQ(b.reader.read()->process_name, "slow");
    // ...and once it falls silent, the latest presenter takes over, from its new frames only.
    b.now += 2500 * MS;
    fast.present(b.now - 10 * MS);
    fast.present(b.now);
    auto latest = b.reader.read();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->process_name, "fast");
    EXPECT_EQ(latest->frames, 2);
}

TEST(FrameProbeReader, HostileRingsGiveNoReading) {
    using Break = std::function<void(RingFile&)>;
    struct Case {
        const char* what;
        Break spoil;
    };
    const Case cases[] = {
        {"intact ring (control)", [](RingFile&) {}},
        {"wrong magic", [](RingFile& r) { r.ring().header.magic = 0x12345678; }},
        {"other version", [](RingFile& r) { r.ring().header.version = 99; }},
        {"huge capacity", [](RingFile& r) { r.ring().header.capacity = 0xFFFFFFFFu; }},
        {"header pid differs from the announcement", [](RingFile& r) { r.ring().header.pid = 101; }},
        {"header start differs from the announcement", [](RingFile& r) { r.ring().header.start_ticks = 9; }},
        {"huge write count", [](RingFile& r) { r.ring().header.write_count.store(1ull << 62); }},
        {"count beyond the stamps written",
         [](RingFile& r) { r.ring().header.write_count.store(velmora::probe::FRAME_RING_CAPACITY * 3 + 5); }},
        {"stamps from the future",
         [](RingFile& r) {
             for (auto& s : r.ring().stamps_ns) s.store(s.load() + 3600'000 * MS);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        RingFile ring(b.dir.path(), 100, "game");
        present_until(ring, b.now, 20, 10 * MS);
        c.spoil(ring);
        auto got = b.reader.read();
        const bool control = std::string(c.what).find("control") != std::string::npos;
        EXPECT_EQ(got.has_value() && got->fps.has_value(), control);
    }
}

// Opened for real through /proc/<pid>/fd: only a whole ring whose size no one
// can change, named by a whole announcement of its own process.
TEST(FrameProbeReader, AnnouncementsAndRingsThatAreNotOursOrNotWholeAreNotOpened) {
    const long long self = ::getpid();
    struct Case {
        const char* what;
        std::function<std::unique_ptr<RingFile>(Bench&)> make;
    };
    auto good = [](Bench& b, long long pid, velmora::test::RingSpec spec = {}) {
        auto r = std::make_unique<RingFile>(b.dir.path(), pid, "game", spec);
        present_until(*r, b.now, 20, 10 * MS);
        return r;
    };
    auto respoil = [](RingFile& r, auto&& change) {
        change(r.announced());
        r.announce();
    };
    const Case cases[] = {
        {"intact ring (control)", [&](Bench& b) { return good(b, self); }},
        {"ring not sealed: another program could cut it short",
         [&](Bench& b) { return good(b, self, velmora::test::ring_spec([](auto& s) { s.sealed = false; })); }},
        {"ring of another size",
         [&](Bench& b) {
             return good(b, self,
                         velmora::test::ring_spec([](auto& s) { s.bytes = velmora::probe::FRAME_RING_BYTES / 2; }));
         }},
        {"announcement cut short",
         [&](Bench& b) {
             auto r = good(b, self);
             std::filesystem::resize_file(r->path(), 20);
             return r;
         }},
        {"announcement grown",
         [&](Bench& b) {
             auto r = good(b, self);
             std::filesystem::resize_file(r->path(), 4096);
             return r;
         }},
        {"announcement names another pid than its file",
         [&](Bench& b) {
             auto r = good(b, self);
             respoil(*r, [](auto& a) { a.pid += 1; });
             return r;
         }},
        {"announcement names a pipe",
         [&](Bench& b) {
             auto r = good(b, self);
             static int fds[2] = {-1, -1};
             if (fds[0] < 0 && ::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
             respoil(*r, [](auto& a) { a.fd = fds[0]; });
             return r;
         }},
        {"announcement names a closed descriptor",
         [&](Bench& b) {
             auto r = good(b, self);
             respoil(*r, [](auto& a) { a.fd = 999'999; });
             return r;
         }},
        {"announcement with a negative descriptor",
         [&](Bench& b) {
             auto r = good(b, self);
             respoil(*r, [](auto& a) { a.fd = -1; });
             return r;
         }},
        {"an older probe's ring file under the name",
         [&](Bench& b) {
             auto r = good(b, self);
             std::filesystem::resize_file(r->path(), velmora::probe::FRAME_RING_BYTES);
             return r;
         }},
        {"a link to a good announcement",
         [&](Bench& b) {
             auto r =
                 good(b, self, velmora::test::ring_spec([](auto& s) { s.file_name = "velmora-frames-elsewhere"; }));
             std::filesystem::create_symlink(r->path(), b.dir.path() / velmora::test::ring_file_name(self));
             return r;
         }},
        {"name without a plain pid",
         [&](Bench& b) {
             return good(b, self, velmora::test::ring_spec([&](auto& s) {
                             s.file_name = "velmora-frames-0" + std::to_string(self);
                         }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        b.alive.insert(self);
        auto o = b.options();
        o.open_ring = nullptr;  // the platform's own: /proc/<pid>/fd
        FrameProbeReader reader(o);
        auto ring = c.make(b);
        const bool control = std::string(c.what).find("control") != std::string::npos;
        EXPECT_EQ(reader.read().has_value(), control);
        EXPECT_TRUE(std::filesystem::exists(ring->path()));  // its process lives: nothing is removed
    }
}

TEST(FrameProbeReader, OnlyRingsOfTheExpectedOwnerAreRead) {
    Bench b;
    RingFile ring(b.dir.path(), 100, "game");
    present_until(ring, b.now, 20, 10 * MS);
    auto o = b.options();
    o.owner_uid = ::geteuid() + 1;
    FrameProbeReader strict(o);
    EXPECT_FALSE(strict.read());
    EXPECT_TRUE(b.reader.read());
}

TEST(FrameProbeReader, AnotherUsersRingFileIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    Bench b;
    RingFile ring(b.dir.path(), 100, "game");
    present_until(ring, b.now, 20, 10 * MS);
    ASSERT_EQ(::chown(ring.path().c_str(), 4321, 4321), 0);
    EXPECT_FALSE(b.reader.read());
}

// A ring no one but its writer can resize or write: what another program of
// the user tries through /proc/<pid>/fd fails, and the reader reads on.
TEST(FrameProbeReader, ASealedRingCannotBeCutShortGrownOrWrittenByAnotherProgram) {
    Bench b;
    RingFile ring(b.dir.path(), 100, "game");
    present_until(ring, b.now, 20, 10 * MS);
    ASSERT_TRUE(b.reader.read());
    const std::string proc = "/proc/self/fd/" + std::to_string(ring.fd());
    int fd = ::open(proc.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::uint64_t noise = 0xDEADBEEF;
    EXPECT_EQ(::ftruncate(fd, 4096), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::ftruncate(fd, 2 * velmora::probe::FRAME_RING_BYTES), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::pwrite(fd, &noise, sizeof noise, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_EQ(::open(proc.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC), -1);
    ::close(fd);
    b.now += 100 * MS;
    present_until(ring, b.now, 10, 10 * MS);
    auto got = b.reader.read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->frames, 10);
}

TEST(FrameProbeReader, StampsThatGoBackwardsMakeTheBatchWorthNothing) {
    Bench b;
    RingFile ring(b.dir.path(), 100, "game");
    present_until(ring, b.now - 100 * MS, 10, 10 * MS);
    ASSERT_EQ(b.reader.read()->frames, 10);
    ring.present(b.now - 50 * MS);
    ring.present(b.now - 500 * MS);  // older than its predecessor: forged or torn
    ring.present(b.now);
    auto got = b.reader.read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->frames, 0);
    EXPECT_FALSE(got->fps);
    // Later frames are measured from the last trusted one again.
    b.now += 10 * MS;
    ring.present(b.now);
    got = b.reader.read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->frames, 1);
}

// A writer thread at 10 000 frames/s (stamps 100 µs apart, paced in real time)
// against a reader every 500 ms: every frame arrives once, in order, and every
// frame time is exactly the 0.1 ms written.
TEST(FrameProbeReader, LiveWriterAtTenThousandFramesPerSecondLosesNothing) {
    TempDir dir;
    RingFile ring(dir.path(), 100, "stress");
    std::atomic<std::uint64_t> written{0};
    constexpr std::uint64_t STEP = 100'000;  // ns
    constexpr std::uint64_t TOTAL = 25'000;  // 2.5 s
    FrameProbeOptions o;
    o.folder = dir.path();
    o.process_exists = [](long long) { return true; };
    o.open_ring = velmora::test::open_own_ring;
    // The reader's clock follows the writer's stamps.
    o.now_ns = [&] { return T0 + written.load() * STEP; };
    FrameProbeReader reader(o);

    std::thread writer([&] {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t i = 1; i <= TOTAL; ++i) {
            ring.present(T0 + i * STEP);
            written.store(i);
            if (i % 100 == 0) std::this_thread::sleep_until(start + std::chrono::microseconds(i * 100));
        }
    });
    long long frames = 0;
    std::size_t bad = 0;
    bool done = false;
    while (!done) {
        done = written.load() == TOTAL;
        std::this_thread::sleep_for(std::chrono::milliseconds(done ? 0 : 500));
        if (auto got = reader.read()) {
            frames += got->frames;
            for (double ft : got->frame_times_ms) bad += ft != 0.1;
        }
    }
    writer.join();
    if (auto got = reader.read()) frames += got->frames;
    EXPECT_EQ(frames, static_cast<long long>(TOTAL));
    EXPECT_EQ(bad, 0u);
}

// Unpaced, the writer laps the ring between reads: frames it overwrote are
// gone, but what is delivered is never a torn or reused slot.
TEST(FrameProbeReader, WriterLappingTheRingNeverYieldsATornFrame) {
    TempDir dir;
    RingFile ring(dir.path(), 100, "stress");
    std::atomic<std::uint64_t> written{0};
    std::atomic<bool> stop{false};
    constexpr std::uint64_t STEP = 100'000;  // ns: 0.1 ms, a plausible frame time
    FrameProbeOptions o;
    o.folder = dir.path();
    o.process_exists = [](long long) { return true; };
    o.open_ring = velmora::test::open_own_ring;
    o.now_ns = [&] { return T0 + written.load() * STEP; };
    FrameProbeReader reader(o);
    std::thread writer([&] {
        for (std::uint64_t i = 1; !stop.load(); ++i) {
            ring.present(T0 + i * STEP);
            written.store(i);
        }
    });
    const double one_step = static_cast<double>(STEP) / 1e6;  // ms
    long long frames = 0, checked = 0, bad = 0;
    for (int i = 0; i < 2000; ++i) {
        if (auto got = reader.read()) {
            frames += got->frames;
            for (std::size_t k = 0; k < got->frame_times_ms.size(); ++k) {
                const double ft = got->frame_times_ms[k];
                ++checked;
                // Inside one batch the frames are consecutive; only the first
                // interval may span frames the ring lapped since the last read.
                const double steps = ft / one_step;
                bad += k == 0 ? (ft <= 0 || std::abs(steps - std::round(steps)) > 1e-6) : ft != one_step;
            }
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_GT(checked, 0);
    EXPECT_LE(frames, static_cast<long long>(written.load()));
    EXPECT_EQ(bad, 0);
}

// The folder is listed again only when its entries change; a listed
// announcement that cannot be taken yet is tried again on each read, as a
// probe creates its file before it writes it (no change of entries).
TEST(FrameProbeReader, RingsThatAppearOrAreFinishedLaterAreTaken) {
    Bench b;
    EXPECT_FALSE(b.reader.read());
    const auto path = b.dir.path() / velmora::test::ring_file_name(100);
    velmora::test::write_file(path, "");  // created, not yet written
    ::chmod(path.c_str(), 0600);
    EXPECT_FALSE(b.reader.read());
    EXPECT_TRUE(std::filesystem::exists(path));  // its process lives
    b.now += 500 * MS;
    RingFile ring(b.dir.path(), 100, "game");  // the same file, now written
    present_until(ring, b.now, 20, 10 * MS);
    auto first = b.reader.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->process_pid, 100);

    // A second game starting later is found, and shown once it is in front.
    b.now += 500 * MS;
    RingFile other(b.dir.path(), 200, "other");
    present_until(other, b.now, 20, 10 * MS);
    present_until(ring, b.now, 20, 10 * MS);
    b.foreground = 200;
    auto second = b.reader.read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->process_pid, 200);
}

// The writer ends without removing its announcement (killed, crashed): the
// first read that finds it stale removes it. Stale is a pid that no longer
// exists, or one that a later process took over (its start differs) while the
// ring is silent. An announcement that cannot be read goes once its pid is gone.
TEST(FrameProbeReader, StaleRingsOfGoneProcessesAreRemoved) {
    struct Case {
        const char* what;
        bool alive;
        std::optional<std::uint64_t> start_now;  // the pid's start time now (absent: unknown)
        std::uint64_t silence;                   // since the last frame
        bool removed;
    };
    const Case cases[] = {
        {"process gone", false, std::nullopt, 0, true},
        {"pid reused by a later process, ring silent", true, 999, 3000 * MS, true},
        {"same process, silent", true, 555, 3000 * MS, false},
        {"same process, presenting", true, 555, 0, false},
        {"start unknown, silent", true, std::nullopt, 3000 * MS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        RingFile ring(b.dir.path(), 100, "game", velmora::test::ring_spec([](auto& s) { s.start_ticks = 555; }));
        present_until(ring, b.now, 20, 10 * MS);
        ASSERT_TRUE(b.reader.read());
        b.now += c.silence;
        if (!c.alive) b.alive.erase(100);
        if (c.start_now) b.started[100] = *c.start_now;
        b.reader.read();
        EXPECT_EQ(!std::filesystem::exists(ring.path()), c.removed);
    }
}

// Another program of the user cuts the announcement short, regrows it,
// rewrites it with noise, replaces and unlinks it, as fast as it can, and
// tries to cut the ring short through /proc/<pid>/fd, while the game presents
// and the reader, which found it before, polls: every attempt on the ring
// fails, every reading that comes through is a plausible one, and the game
// keeps being read.
TEST(FrameProbeReader, HostileProgramCannotCrashTheReaderNorCutTheRing) {
    TempDir dir;
    RingFile ring(dir.path(), 100, "game");
    const auto path = ring.path();
    std::atomic<bool> stop{false};
    std::atomic<long long> ring_cut{0}, attempts{0};
    FrameProbeOptions o;
    o.folder = dir.path();
    o.process_exists = [](long long) { return true; };
    o.open_ring = velmora::test::open_own_ring;
    FrameProbeReader reader(o);
    // The reader has found the game before the attack starts.
    ring.present(velmora::platform::monotonic_ns() - 10 * MS);
    ring.present(velmora::platform::monotonic_ns());
    ASSERT_TRUE(reader.read());
    std::thread game([&] {
        while (!stop.load()) {
            ring.present(velmora::platform::monotonic_ns());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread hostile([&] {
        std::mt19937_64 rng(7);
        std::vector<char> noise(4096);
        const auto other = dir.path() / "elsewhere";
        const std::string proc = "/proc/self/fd/" + std::to_string(ring.fd());
        for (std::uint64_t round = 0; !stop.load(); ++round) {
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd >= 0) {
                switch (round % 5) {
                    case 0:
                        (void)!::ftruncate(fd, static_cast<off_t>(rng() % 64));
                        break;
                    case 1:
                        (void)!::ftruncate(fd, 1 << 16);
                        break;
                    case 2:
                        for (auto& ch : noise) ch = static_cast<char>(rng());
                        (void)!::pwrite(fd, noise.data(), rng() % noise.size(), 0);
                        break;
                    case 3:
                        (void)!::ftruncate(fd, 0);
                        break;
                    case 4:
                        ring.announce();
                        break;
                }
                ::close(fd);
            }
            if (round % 7 == 0) ::unlink(path.c_str());
            if (round % 11 == 0) {
                ring.announce();
                std::filesystem::rename(path, other);
                std::filesystem::rename(other, path);
            }
            int r = ::open(proc.c_str(), O_RDWR | O_CLOEXEC);
            if (r >= 0) {
                ++attempts;
                if (::ftruncate(r, static_cast<off_t>(rng() % velmora::probe::FRAME_RING_BYTES)) == 0) ++ring_cut;
                ::close(r);
            }
            if (round % 13 == 0) ring.announce();  // an intact announcement now and then
        }
    });
    long long readings = 0, frames = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        if (auto got = reader.read()) {
            ++readings;
            frames += got->frames;
            if (got->fps) {
                EXPECT_GE(*got->fps, 0.1);
                EXPECT_LE(*got->fps, 20000.0);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop.store(true);
    hostile.join();
    game.join();
    RecordProperty("readings", std::to_string(readings));
    EXPECT_GT(attempts.load(), 0);
    EXPECT_EQ(ring_cut.load(), 0);
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, static_cast<long long>(ring.ring().header.write_count.load()));
}

// The same announcement written anew (another file, the same content) names
// the same ring: its frames are not handed over twice.
TEST(FrameProbeReader, AnAnnouncementRewrittenAsACopyKeepsTheRingsPlace) {
    Bench b;
    RingFile ring(b.dir.path(), 100, "game");
    present_until(ring, b.now, 20, 10 * MS);
    ASSERT_EQ(b.reader.read()->frames, 20);
    const auto copy = b.dir.path() / "copy";
    std::filesystem::copy_file(ring.path(), copy);
    std::filesystem::rename(copy, ring.path());
    b.now += 100 * MS;
    present_until(ring, b.now, 5, 10 * MS);
    auto got = b.reader.read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->frames, 5);
}

// A ring that cannot be opened (its descriptor closed, or the kernel keeps
// the process's descriptors from us: not dumpable) gives no reading, and its
// announcement stays while its process lives; the ring is taken once it can be.
TEST(FrameProbeReader, ARingThatCannotBeOpenedYetIsLeftAloneWhileItsProcessLives) {
    Bench b;
    RingFile ring(b.dir.path(), 100, "game");
    present_until(ring, b.now, 20, 10 * MS);
    bool deny = true;
    int asked = 0;
    auto o = b.options();
    o.open_ring = [&](long long pid, int fd) {
        ++asked;
        if (!deny) return velmora::test::open_own_ring(pid, fd);
        velmora::platform::SealedDescriptor refused;
        refused.denied = true;
        return refused;
    };
    FrameProbeReader reader(o);
    EXPECT_FALSE(reader.read());
    EXPECT_FALSE(reader.read());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(std::filesystem::exists(ring.path()));
    deny = false;
    auto got = reader.read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->frames, 20);
}

// An announcement that cannot be read (cut short, half written, an older
// probe's ring) stays while the pid of its name lives, and goes after.
TEST(FrameProbeReader, UnreadableAnnouncementsGoOnceTheirProcessIsGone) {
    struct Case {
        const char* what;
        std::size_t bytes;
        bool alive;
        bool removed;
    };
    const Case cases[] = {
        {"half written, process alive", 10, true, false},
        {"empty, process gone", 0, false, true},
        {"an older probe's ring, process gone", velmora::probe::FRAME_RING_BYTES, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        const auto path = b.dir.path() / velmora::test::ring_file_name(100);
        velmora::test::write_file(path, std::string(c.bytes, '\x01'));
        ::chmod(path.c_str(), 0600);
        if (!c.alive) b.alive.erase(100);
        auto o = b.options();
        o.pid_namespace = velmora::probe::FRAME_RING_HOST_PID_NAMESPACE;
        FrameProbeReader reader(o);
        EXPECT_FALSE(reader.read());
        EXPECT_EQ(!std::filesystem::exists(path), c.removed);
    }
}

// Text from a ring reaches consoles and logs: control characters and
// bidirectional overrides never pass.
TEST(FrameProbeReader, ProcessNamesAreMadeSafeToShow) {
    Bench b;
    RingFile ring(b.dir.path(), 100,
                  "\x1b]0;owned\x07game\n\xe2\x80\xae"
                  "exe.\x1b[2J");
    present_until(ring, b.now, 20, 10 * MS);
    auto got = b.reader.read();
    ASSERT_TRUE(got && got->process_name);
    EXPECT_EQ(*got->process_name, "]0;ownedgameexe.[2J");
}

// Frame intervals below 0.05 ms or above 10 s are no frames: dropped and
// counted, never a frame rate. The slowest plausible frame is handed over.
TEST(FrameProbeReader, ImplausibleFrameTimesAreDroppedAndCounted) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> steps;  // ns between presents
        bool has_fps;
        long long implausible;
        double slowest_ms;
    };
    const Case cases[] = {
        {"a forged ring, 1 µs apart", std::vector<std::uint64_t>(40, 1'000), false, 40, 0},
        {"normal frames with one freeze of 1.2 s", {16 * MS, 16 * MS, 1200 * MS, 16 * MS}, true, 0, 1200.0},
        {"normal frames, two of 0.01 ms among them", {10 * MS, 10'000, 10 * MS, 10'000, 10 * MS}, true, 2, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        RingFile ring(b.dir.path(), 100, "game");
        std::uint64_t t = b.now - 1500 * MS;
        ring.present(t);
        ASSERT_TRUE(b.reader.read());  // the first frame: intervals count from here
        for (auto step : c.steps) ring.present(t += step);
        b.now = t;
        auto got = b.reader.read();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->fps.has_value(), c.has_fps);
        EXPECT_EQ(got->implausible, c.implausible);
        if (c.has_fps) {
            EXPECT_DOUBLE_EQ(*got->max_frametime_ms, c.slowest_ms);
        }
    }
}

// A game in a pid namespace of its own (Flatpak) names its announcement with
// the pid it sees and its namespace; the reader maps it to this side's pid and
// opens the ring through that pid.
TEST(FrameProbeReader, RingFromAnotherPidNamespaceIsMappedToThisSidesPid) {
    Bench b;
    constexpr std::uint64_t NS = 4026532999ull;
    const auto name = velmora::test::ring_file_name(2) + "-" + std::to_string(NS);
    RingFile ring(b.dir.path(), 2, "game", velmora::test::ring_spec([&](auto& s) {
                      s.start_ticks = 777;
                      s.pid_namespace = NS;
                      s.file_name = name;
                  }));
    present_until(ring, b.now, 20, 10 * MS);
    auto o = b.options();
    o.pid_namespace = velmora::probe::FRAME_RING_HOST_PID_NAMESPACE;
    o.pid_from_namespace = [](std::uint64_t ns, long long pid, std::uint64_t start) -> std::optional<long long> {
        if (ns == NS && pid == 2 && start == 777) return 100;
        return std::nullopt;
    };
    std::set<long long> opened_as;
    o.open_ring = [&](long long pid, int fd) {
        opened_as.insert(pid);
        return velmora::test::open_own_ring(pid, fd);
    };
    FrameProbeReader reader(o);
    auto got = reader.read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->process_pid, 100);
    EXPECT_EQ(opened_as, std::set<long long>{100});
    // Its writer gone on this side: the ring goes, though pid 2 exists here.
    b.alive = {2};
    reader.read();
    EXPECT_FALSE(std::filesystem::exists(ring.path()));

    // A ring of a namespace whose writer no process here matches: seen from
    // the host, its writer is gone.
    RingFile orphan(b.dir.path(), 3, "game", velmora::test::ring_spec([](auto& s) {
                        s.pid_namespace = NS;
                        s.file_name = velmora::test::ring_file_name(3) + "-" + std::to_string(NS);
                    }));
    present_until(orphan, b.now, 20, 10 * MS);
    reader.read();
    EXPECT_FALSE(std::filesystem::exists(orphan.path()));
}
