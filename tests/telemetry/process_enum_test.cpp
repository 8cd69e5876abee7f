// Game detection, foreground process and the top-CPU list over a fake
// process table and a hand-moved clock.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "telemetry/foreground.hpp"
#include "telemetry/process_cpu.hpp"
#include "telemetry/process_enum.hpp"

namespace velmora::telemetry {
namespace {

class FakeTable final : public platform::ProcessTable {
public:
    struct Proc {
        long long pid;
        std::string name;
        std::uint64_t cpu_100ns = 0;
        bool openable = true;
    };
    std::vector<Proc> procs;
    std::optional<long long> fg;
    int samples = 0;
    int opened = 0;

    int lists = 0;
    int liveness_checks = 0;

    std::vector<platform::ProcessEntry> list_processes() override {
        ++lists;
        std::vector<platform::ProcessEntry> out;
        for (const auto& p : procs) out.push_back({p.pid, p.name});
        return out;
    }
    std::vector<platform::ProcessCpuTime> sample_cpu_times(
        const std::function<bool(long long, std::string_view)>& want) override {
        ++samples;
        std::vector<platform::ProcessCpuTime> out;
        for (const auto& p : procs) {
            if (!want(p.pid, p.name)) continue;
            ++opened;
            if (p.openable) out.push_back({p.pid, p.name, p.cpu_100ns});
        }
        return out;
    }
    std::optional<long long> foreground_pid() override { return fg; }

    // A table that reads ahead: the share's CPU times as they are at the call,
    // handed over by the next snapshot with the stamp.
    bool reads_ahead = false;
    std::vector<std::tuple<std::size_t, std::size_t, std::int64_t>> aheads;
    std::map<long long, std::pair<std::uint64_t, std::int64_t>> ahead;
    void read_ahead(std::size_t part, std::size_t parts, std::int64_t stamp) override {
        if (!reads_ahead) return;
        aheads.emplace_back(part, parts, stamp);
        for (const auto& p : procs)
            if (static_cast<std::size_t>(p.pid) % parts == part) ahead[p.pid] = {p.cpu_100ns, stamp};
    }
    std::vector<platform::ProcessSnapshotEntry> snapshot(
        const std::function<bool(long long, std::string_view)>& want_cpu) override {
        if (!reads_ahead) return ProcessTable::snapshot(want_cpu);
        ++lists;
        ++samples;
        std::vector<platform::ProcessSnapshotEntry> out;
        for (const auto& p : procs) {
            platform::ProcessSnapshotEntry e{p.pid, p.name, std::nullopt, std::nullopt};
            if (want_cpu(p.pid, p.name)) {
                e.cpu_100ns = p.cpu_100ns;
                if (auto a = ahead.find(p.pid); a != ahead.end()) {
                    e.cpu_100ns = a->second.first;
                    e.read_at = a->second.second;
                }
            }
            out.push_back(std::move(e));
        }
        ahead.clear();
        return out;
    }
    bool is_running(long long pid) override {
        ++liveness_checks;
        for (const auto& p : procs)
            if (p.pid == pid) return true;
        return false;
    }

    void burn(long long pid, double seconds_of_cpu) {
        for (auto& p : procs)
            if (p.pid == pid) p.cpu_100ns += static_cast<std::uint64_t>(seconds_of_cpu * 1e7);
    }
};

FakeTable table_of(std::vector<std::string> names) {
    FakeTable t;
    long long pid = 100;
    for (auto& n : names) t.procs.push_back({pid++, std::move(n)});
    return t;
}

struct GameCase {
    const char* title;
    std::vector<std::string> running;
    std::optional<std::vector<std::string>> preferred;
    std::optional<std::string> expected;
};

class GameDetection : public ::testing::TestWithParam<GameCase> {};

TEST_P(GameDetection, Finds) {
    const auto& c = GetParam();
    auto t = table_of(c.running);
    auto found = find_game_process(c.preferred, t);
    // The collector's way (the monitor's listing, its hint flags taken once
    // per walk) finds the same.
    common::ManualClock clock;
    ProcessCpuMonitor monitor(t, clock);
    EXPECT_EQ(find_followed_game(monitor, c.preferred.value_or(std::vector<std::string>{})), found) << c.title;
    if (!c.expected) {
        EXPECT_EQ(found, std::nullopt) << c.title;
        return;
    }
    ASSERT_TRUE(found.has_value()) << c.title;
    EXPECT_EQ(found->second, *c.expected) << c.title;
    // The pid belongs to that entry.
    for (const auto& p : t.procs) {
        if (p.name == *c.expected) {
            EXPECT_EQ(found->first, p.pid);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GameDetection,
    ::testing::Values(
        GameCase{"anti-cheat companion skipped",
                 {"explorer.exe", "TslGame_BE.exe", "TslGame.exe"},
                 std::nullopt,
                 "TslGame.exe"},
        GameCase{"TslGame before any hint", {"cs2.exe", "TslGame.exe"}, std::nullopt, "TslGame.exe"},
        GameCase{"hint inside a name",
                 {"explorer.exe", "FortniteClient-Win64-Shipping.exe"},
                 std::nullopt,
                 "FortniteClient-Win64-Shipping.exe"},
        // Code editors are never the game: VS Code ("cod" inside "code"), its
        // builds and VSCodium, also when a game runs beside them.
        GameCase{"VS Code is not Call of Duty",
                 {"explorer.exe", "Code.exe", "codium.exe", "VSCodium.exe", "Code - Insiders.exe", "encoder.exe"},
                 std::nullopt,
                 std::nullopt},
        GameCase{"the game beside the editor", {"Code.exe", "cod.exe"}, std::nullopt, "cod.exe"},
        GameCase{"an editor remembered as the game is still not one",
                 {"Code.exe", "javaw.exe"},
                 std::vector<std::string>{"code.exe"},
                 "javaw.exe"},
        // The Call of Duty executables the hint exists for still count.
        GameCase{"Modern Warfare III / Warzone", {"explorer.exe", "cod.exe"}, std::nullopt, "cod.exe"},
        GameCase{"Modern Warfare II launcher name", {"cod22-cod.exe"}, std::nullopt, "cod22-cod.exe"},
        GameCase{"World at War", {"CoDWaW.exe"}, std::nullopt, "CoDWaW.exe"},
        GameCase{"a \"cod\" after a \"code\" in one name", {"encodercod.exe"}, std::nullopt, "encodercod.exe"},
        GameCase{
            "a hint with a blank", {"explorer.exe", "League of Legends.exe"}, std::nullopt, "League of Legends.exe"},
        GameCase{"Call of Duty 2 multiplayer", {"CoD2MP_s.exe"}, std::nullopt, "CoD2MP_s.exe"},
        GameCase{"Call of Duty multiplayer", {"CoDMP.exe"}, std::nullopt, "CoDMP.exe"},
        GameCase{
            "hints in snapshot order", {"steam.exe", "eldenring.exe", "r5apex.exe"}, std::nullopt, "eldenring.exe"},
        GameCase{"EasyAntiCheat and BattlEye are never the game",
                 {"EasyAntiCheat_EOS.exe", "BEService_x64.exe", "fortnite_battleye.exe"},
                 std::nullopt,
                 std::nullopt},
        GameCase{"preferred, case-insensitive, despite the anti-cheat rule",
                 {"cs2.exe", "MyGame_BE.exe"},
                 std::vector<std::string>{"mygame_be.EXE"},
                 "MyGame_BE.exe"},
        GameCase{"preferred not running falls through to the hints",
                 {"notepad.exe", "javaw.exe"},
                 std::vector<std::string>{"Witcher3.exe"},
                 "javaw.exe"},
        GameCase{"nothing game-like", {"explorer.exe", "steam.exe"}, std::nullopt, std::nullopt},
        GameCase{"empty list", {}, std::vector<std::string>{"x.exe"}, std::nullopt}));

TEST(GameHints, AreTheTwentyInOrder) {
    EXPECT_EQ(GAME_HINTS.front(), "tslgame");
    EXPECT_EQ(GAME_HINTS[10], "cod");
    EXPECT_EQ(GAME_HINTS.back(), "witcher");
}

TEST(Foreground, PidAndName) {
    auto t = table_of({"explorer.exe", "game.exe"});
    t.fg = 101;
    EXPECT_EQ(get_foreground_pid(t), 101);
    auto [pid, name] = get_foreground_process(t);
    EXPECT_EQ(pid, 101);
    EXPECT_EQ(name, "game.exe");
    t.fg = 0;
    EXPECT_EQ(get_foreground_pid(t), std::nullopt);
    auto none = get_foreground_process(t);
    EXPECT_EQ(none.first, std::nullopt);
    EXPECT_EQ(none.second, std::nullopt);
    t.fg = 999;  // exited between the two calls
    auto gone = get_foreground_process(t);
    EXPECT_EQ(gone.first, 999);
    EXPECT_EQ(gone.second, std::nullopt);
    EXPECT_EQ(get_process_name(0, t), std::nullopt);
    EXPECT_EQ(get_process_name(-5, t), std::nullopt);
}

TEST(ListProcesses, DropsEntriesWithoutPidOrName) {
    FakeTable t;
    t.procs = {{0, "System Idle Process"}, {4, "System"}, {50, ""}, {60, "a.exe"}};
    auto list = list_processes(t);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], std::make_pair(4LL, std::string("System")));
    EXPECT_EQ(list[1], std::make_pair(60LL, std::string("a.exe")));
}

class CpuMonitor : public ::testing::Test {
protected:
    FakeTable t;
    common::ManualClock clock;
};

TEST_F(CpuMonitor, TwoSamplesGiveSharesOfOneProcessor) {
    t.procs = {{10, "game.exe"}, {11, "chrome.exe"}, {12, "idle.exe"}, {13, "steam.exe"}};
    ProcessCpuMonitor mon(t, clock);
    EXPECT_TRUE(mon.poll().empty());  // the first call has nothing to compare
    clock.advance(1.5);
    t.burn(10, 3.0);    // two full processors for 1.5 s
    t.burn(11, 0.3);    // 20 %
    t.burn(12, 0.006);  // 0.4 %: below the floor
    t.burn(13, 0.3);    // 20 %, after chrome in the snapshot
    auto top = mon.poll(5);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].name, "game.exe");
    EXPECT_DOUBLE_EQ(top[0].cpu_pct, 200.0);
    EXPECT_EQ(top[1].name, "chrome.exe");  // equal shares keep the snapshot order
    EXPECT_EQ(top[2].name, "steam.exe");
    EXPECT_DOUBLE_EQ(top[1].cpu_pct, 20.0);
    EXPECT_EQ(top[1].pid, 11);
}

// A table that does not list in pid order (Windows' snapshot) is measured
// as well, and equal shares keep its order.
TEST_F(CpuMonitor, AnyListingOrder) {
    t.procs = {{40, "d.exe"}, {10, "a.exe"}, {30, "c.exe"}, {20, "b.exe"}};
    ProcessCpuMonitor mon(t, clock);
    mon.poll();
    clock.advance(1.5);
    t.burn(40, 0.3);
    t.burn(10, 0.75);
    t.burn(30, 0.3);
    t.burn(20, 1.5);
    auto top = mon.poll();
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0].pid, 20);
    EXPECT_DOUBLE_EQ(top[0].cpu_pct, 100.0);
    EXPECT_EQ(top[1].pid, 10);
    EXPECT_EQ(top[2].pid, 40);  // 20 %, listed before 30
    EXPECT_EQ(top[3].pid, 30);
    EXPECT_DOUBLE_EQ(top[3].cpu_pct, 20.0);
}

TEST_F(CpuMonitor, CachedWithinOnePointFiveSecondsWithoutOpeningAnything) {
    t.procs = {{10, "a.exe"}, {11, "b.exe"}};
    ProcessCpuMonitor mon(t, clock);
    mon.poll();
    clock.advance(2.0);
    t.burn(10, 1.0);
    t.burn(11, 0.5);
    ASSERT_EQ(mon.poll().size(), 2u);
    int samples = t.samples, opened = t.opened;
    clock.advance(1.4);
    t.burn(11, 10.0);  // would change the order if a sample were taken
    auto cached = mon.poll(5, std::set<long long>{10});
    EXPECT_EQ(t.samples, samples);
    EXPECT_EQ(t.opened, opened);
    ASSERT_EQ(cached.size(), 1u);  // minus the newly excluded pid
    EXPECT_EQ(cached[0].name, "b.exe");
    EXPECT_DOUBLE_EQ(cached[0].cpu_pct, 25.0);
    clock.advance(0.1);  // 1.5 s: a new sample
    mon.poll();
    EXPECT_EQ(t.samples, samples + 1);
    // The wall clock is set back an hour: the old list does not stay for an hour.
    clock.set_wall(clock.wall() - 3600.0);
    mon.poll();
    EXPECT_EQ(t.samples, samples + 2);
}

// Polls every 0.5 s come a hair before or after the 1.5 s mark: a hair
// before still walks, so the cadence stays 1.5 s and not 2 s.
TEST_F(CpuMonitor, APollJustBeforeTheMarkWalks) {
    t.procs = {{10, "a.exe"}};
    ProcessCpuMonitor mon(t, clock);
    mon.poll();
    clock.advance(1.4995);
    mon.poll();
    EXPECT_EQ(t.samples, 2);
    clock.advance(1.3);
    mon.poll();
    EXPECT_EQ(t.samples, 2);  // well before the mark: the cached list
}

TEST_F(CpuMonitor, SkipsSystemNamesLowPidsAndExcludedPids) {
    t.procs = {{3, "kthread"},      {20, "System"}, {21, "Registry"}, {22, "Memory Compression"},
               {23, "VELMORA.EXE"}, {24, "Idle"},   {25, "game.exe"}, {26, "other.exe"}};
    ProcessCpuMonitor mon(t, clock);
    mon.poll(5, std::set<long long>{26});
    EXPECT_EQ(t.opened, 1);  // only game.exe is ever opened
    for (auto& p : t.procs) p.cpu_100ns += 10'000'000;
    clock.advance(2.0);
    auto top = mon.poll(5, std::set<long long>{26});
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].name, "game.exe");
}

TEST_F(CpuMonitor, CapsOddValuesAndForgetsGoneProcesses) {
    t.procs = {{10, "a.exe"}, {11, "b.exe"}, {12, "locked.exe", 0, false}};
    ProcessCpuMonitor mon(t, clock);
    mon.poll();
    clock.advance(1.5);
    t.burn(10, 1000.0);  // absurd: capped
    // b.exe used nothing: 0 %, dropped; locked.exe cannot be opened: skipped.
    auto top = mon.poll();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_DOUBLE_EQ(top[0].cpu_pct, 6400.0);
    // a.exe's pid is reused by a process with less CPU time: no negative share.
    t.procs[0].cpu_100ns = 5;
    clock.advance(1.5);
    EXPECT_TRUE(mon.poll().empty());
    // A process missing from one sample needs two new samples.
    t.procs.erase(t.procs.begin());
    clock.advance(1.5);
    mon.poll();
    t.procs.insert(t.procs.begin(), {10, "a.exe", 0});
    clock.advance(1.5);
    EXPECT_TRUE(mon.poll().empty());
    clock.advance(1.5);
    t.burn(10, 1.5);
    auto again = mon.poll();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_DOUBLE_EQ(again[0].cpu_pct, 100.0);
}

TEST_F(CpuMonitor, TopNLimitsTheList) {
    for (int i = 0; i < 8; ++i) t.procs.push_back({100 + i, "p" + std::to_string(i) + ".exe"});
    ProcessCpuMonitor mon(t, clock);
    mon.poll();
    clock.advance(1.5);
    for (int i = 0; i < 8; ++i) t.burn(100 + i, 0.15 * (i + 1));
    auto top = mon.poll(3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].name, "p7.exe");
    EXPECT_EQ(top[2].name, "p5.exe");
    clock.advance(1.5);
    EXPECT_TRUE(mon.poll(0).empty());
}

// What the collector does each poll: game detection (twice: the game, then
// the last game's name), then the ranking without the game. One walk per
// 1.5 s serves both; in between the game is followed by its pid alone.
TEST_F(CpuMonitor, GameDetectionAndRankingShareOneWalk) {
    t.procs = {{10, "a.exe"}, {11, "TslGame.exe"}, {12, "b.exe"}};
    ProcessCpuMonitor mon(t, clock);
    auto one_poll = [&](std::optional<std::pair<long long, std::string>> expected_game) {
        auto game = find_followed_game(mon, {});
        EXPECT_EQ(game, expected_game);
        EXPECT_EQ(find_followed_game(mon, {"tslgame.exe"}), expected_game);
        std::set<long long> exclude;
        if (game) exclude.insert(game->first);
        return mon.poll(5, exclude);
    };
    const auto game = std::make_optional(std::make_pair(11LL, std::string("TslGame.exe")));

    EXPECT_TRUE(one_poll(game).empty());
    EXPECT_EQ(t.lists, 1);
    EXPECT_EQ(t.samples, 1);
    EXPECT_EQ(t.liveness_checks, 1);  // the walk's own answer needs no check, the second call one

    t.burn(10, 0.75);
    t.burn(11, 3.0);
    clock.advance(0.5);
    EXPECT_TRUE(one_poll(game).empty());  // the list of the first walk, still empty
    EXPECT_EQ(t.lists, 1);
    EXPECT_EQ(t.liveness_checks, 3);

    clock.advance(1.0);  // 1.5 s: one walk for both
    auto top = one_poll(game);
    EXPECT_EQ(t.lists, 2);
    EXPECT_EQ(t.samples, 2);
    ASSERT_EQ(top.size(), 1u);  // the game is excluded from the ranking of the shared walk
    EXPECT_EQ(top[0].name, "a.exe");
    EXPECT_DOUBLE_EQ(top[0].cpu_pct, 50.0);

    // The game exits: the next poll notices it by its pid, without a walk.
    t.procs.erase(t.procs.begin() + 1);
    t.procs.push_back({13, "cs2.exe"});  // started since the walk: found by the next walk
    clock.advance(0.5);
    EXPECT_EQ(find_followed_game(mon, {}), std::nullopt);
    EXPECT_EQ(t.lists, 2);
    clock.advance(1.0);
    EXPECT_EQ(find_followed_game(mon, {}), std::make_optional(std::make_pair(13LL, std::string("cs2.exe"))));
    EXPECT_EQ(t.lists, 3);
}

// Between two walks of a large table the shares are read ahead at 1/3 and
// 2/3 of the cadence, and each process's share is taken over the time up to
// its own reading, not the walk's. A small table is read by the walk alone.
TEST_F(CpuMonitor, ReadAheadSharesAreTimedByTheirOwnReading) {
    t.reads_ahead = true;
    t.procs = {{10, "a.exe"}, {11, "b.exe"}, {12, "c.exe"}};  // shares 1, 2 and 0 (the walk's own)
    {
        ProcessCpuMonitor small(t, clock);
        small.poll();
        clock.advance(1.0);
        small.poll();
        EXPECT_TRUE(t.aheads.empty());
        clock.advance(1.0);
    }
    for (long long pid = 1000; pid < 1000 + static_cast<long long>(ProcessCpuMonitor::READ_AHEAD_MIN_PROCESSES); ++pid)
        t.procs.push_back({pid, "service.exe"});  // idle: never ranked
    ProcessCpuMonitor mon(t, clock);
    EXPECT_TRUE(mon.poll().empty());
    clock.advance(0.5);
    t.burn(10, 0.25);
    EXPECT_TRUE(mon.poll().empty());
    t.burn(10, 5.0);  // after its reading: counts in the next round
    clock.advance(0.5);
    t.burn(11, 0.5);
    EXPECT_TRUE(mon.poll().empty());
    clock.advance(0.5);
    t.burn(12, 0.75);
    ASSERT_EQ(t.aheads.size(), 2u);
    EXPECT_EQ(std::get<0>(t.aheads[0]), 1u);
    EXPECT_EQ(std::get<0>(t.aheads[1]), 2u);
    EXPECT_EQ(std::get<1>(t.aheads[0]), 3u);
    EXPECT_EQ(std::get<2>(t.aheads[1]) - std::get<2>(t.aheads[0]), 500'000'000);  // ns of the caller's clock
    auto top = mon.poll();
    ASSERT_EQ(top.size(), 3u);
    for (const auto& p : top) EXPECT_DOUBLE_EQ(p.cpu_pct, 50.0) << p.name;

    // Polls further apart than a share: the shares that came due are read together.
    clock.advance(1.2);
    mon.poll();
    ASSERT_EQ(t.aheads.size(), 4u);
    EXPECT_EQ(std::get<0>(t.aheads[2]), 1u);
    EXPECT_EQ(std::get<0>(t.aheads[3]), 2u);
    EXPECT_EQ(std::get<2>(t.aheads[2]), std::get<2>(t.aheads[3]));
}

}  // namespace
}  // namespace velmora::telemetry
