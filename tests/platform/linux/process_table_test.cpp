// /proc process table (fixture root and this machine) and the X11 foreground window.
#include <gtest/gtest.h>

#include <set>

#include <map>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/clock.hpp"
#include "telemetry/foreground.hpp"
#include "telemetry/process_cpu.hpp"
#include "telemetry/process_enum.hpp"
#include "platform/process_table.hpp"
#include "support/test_support.hpp"
#include "support/x_server.hpp"
#include "platform/linux/proc_process_table.hpp"

// Xlib last: its macros (None, Bool, Status…) clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

struct StatCase {
    const char* text;
    std::optional<std::string> comm;
    std::uint64_t ticks;
    std::optional<std::uint64_t> start = std::nullopt;
    bool kernel_thread = false;
};

TEST(ProcStat, SchedstatRunTime) {
    EXPECT_EQ(parse_proc_schedstat("514287223 443149662 5186\n"), 514287223u);
    EXPECT_EQ(parse_proc_schedstat("0 0 0\n"), std::nullopt);  // statistics off
    EXPECT_EQ(parse_proc_schedstat("12x 1 1\n"), std::nullopt);
    EXPECT_EQ(parse_proc_schedstat("123"), std::nullopt);  // cut short
    EXPECT_EQ(parse_proc_schedstat(""), std::nullopt);
}

TEST(ProcStat, ParsesFromTheLastParenthesis) {
    const StatCase cases[] = {
        {"1 (systemd) S 0 1 1 0 -1 4194560 9061 9416027 94 2620 36 98 54406 13885 20 0", "systemd", 134},
        {"1020 ((a b ) ( c d) ) R 28378 1020 28378 34842 1020 4218880 286 0 0 0 7 3 0 0 20", "(a b ) ( c d) ", 10},
        {"2001 (my file with\nsp) S 1888 2001 1888 34816 2001 4202496 428 0 0 0 0 0 0 0 20", "my file with\nsp", 0},
        {"68927 (test(cmd).sh) S 68044 68927 68044 34818 68927 4194304 165 0 0 0 5 4 0 0 20", "test(cmd).sh", 9},
        {"26231 (vim) R 5392 7446 5392 34835 7446 4218880 32533 309516 26 82 1677 44 158 99 20 0 1 0 82375 "
         "56274944 1981\n",
         "vim", 1721, 82375},
        {"7 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 zz 20\n", "x", 23},  // start time unreadable
        {"310 (kworker/3:1-events) I 2 0 0 0 -1 69238880 0 0 0 0 0 12 0 0 20 0 1 0 77 0 0\n", "kworker/3:1-events", 12,
         77, true},
        // The longest name the kernel writes (63 bytes), a ')' inside it.
        {"311 (kworker/u256:7-events_unbound_x)_yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy) I 2 0 0 0 -1 69238880 0 0 0 0 4 5 0 0 "
         "20"
         " 0 1 0 88 0 0\n",
         "kworker/u256:7-events_unbound_x)_yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy", 9, 88, true},
        {"garbage", std::nullopt, 0},
        {"12 (short) S 1 2 3", std::nullopt, 0},
        {"12 (bad) S 1 2 3 4 5 6 7 8 9 10 x 1 0", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto st = parse_proc_stat(c.text);
        ASSERT_EQ(st.has_value(), c.comm.has_value()) << c.text;
        if (!st) continue;
        EXPECT_EQ(st->comm, *c.comm);
        EXPECT_EQ(st->cpu_ticks, c.ticks) << c.text;
        EXPECT_EQ(st->start_ticks, c.start) << c.text;
        EXPECT_EQ(st->kernel_thread, c.kernel_thread) << c.text;
    }
    EXPECT_EQ(parse_proc_stat(cases[4].text)->threads, 1u);  // num_threads
    EXPECT_EQ(parse_proc_stat(cases[0].text)->threads, 0u);  // cut before it
}

// A name, from argv[0] or comm, is reused while the process is the same one
// (pid, start time and comm unchanged) and read again when any of them changes.
TEST(ProcTable, NameIsReusedOnlyForTheSameProcess) {
    test::TempDir dir;
    auto stat = [](const char* comm, int start) {
        return "77 (" + std::string(comm) + ") S 1 77 77 0 -1 0 0 0 0 0 5 5 0 0 20 0 1 0 " + std::to_string(start) +
               " 0 0\n";
    };
    auto proc = dir / "77";
    auto name_now = [&](const std::unique_ptr<ProcessTable>& t) -> std::string {
        for (auto& e : t->list_processes())
            if (e.pid == 77) return e.name;
        return "(not listed)";
    };
    using namespace std::string_literals;
    auto table = make_proc_process_table({dir.path()}, std::string(""));
    test::write_file(proc / "stat", stat("Game.exe", 900));
    test::write_file(proc / "cmdline", "C:\\Games\\Game.exe\0"s);
    EXPECT_EQ(name_now(table), "Game.exe");

    struct Step {
        const char* what;
        std::string stat, cmdline, expected;
    };
    const Step steps[] = {
        {"same process, cmdline rewritten: kept", stat("Game.exe", 900), "Game.exe --patched\0"s, "Game.exe"},
        {"exec (comm changes): read again", stat("Launcher.exe", 900), "Z:\\x\\Launcher.exe\0"s, "Launcher.exe"},
        {"pid reused by a new process (start time): read again", stat("Launcher.exe", 950), "/opt/Launcher.exe.bin\0"s,
         "Launcher.exe.bin"},
        {"a title that is not argv[0] falls back to comm", stat("sshd", 990), "sshd: u@pts/0\0"s, "sshd"},
        {"a comm fallback is kept as well (cmdline once per process)", stat("sshd", 990), "/usr/sbin/sshd-session\0"s,
         "sshd"},
        {"the same pid after an exec: read again", stat("sshd-session", 990), "/usr/sbin/sshd-session\0"s,
         "sshd-session"},
    };
    for (const auto& step : steps) {
        test::write_file(proc / "stat", step.stat);
        test::write_file(proc / "cmdline", step.cmdline);
        EXPECT_EQ(name_now(table), step.expected) << step.what;
    }

    // A process that leaves the list is forgotten: back with the same pid,
    // start time and comm, its cmdline is read again.
    fs::rename(proc, dir / "hidden");
    EXPECT_EQ(name_now(table), "(not listed)");
    fs::rename(dir / "hidden", proc);
    test::write_file(proc / "cmdline", "/usr/sbin/sshd-session-auth\0"s);
    EXPECT_EQ(name_now(table), "sshd-session-auth");
}

// Counts opens (or other `events`) of files named `leaf` under `dirs` while `action` runs.
template <class F>
int opens_of(const std::vector<fs::path>& dirs, const std::string& leaf, F&& action, std::uint32_t events = IN_OPEN) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    for (const auto& d : dirs) inotify_add_watch(fd, d.c_str(), events);
    action();
    int opens = 0;
    alignas(inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->len > 0 && leaf == e->name) ++opens;
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    return opens;
}

TEST(ProcTable, RepeatedListingReadsOnlyStat) {
    test::TempDir dir;
    fs::copy(test::fixtures_dir() / "proc-pids", dir.path(), fs::copy_options::recursive);
    auto table = make_proc_process_table({dir.path()}, std::string(""));
    // A kernel thread (PF_KTHREAD in the flags) has no cmdline to read.
    test::write_file(dir / "310" / "stat",
                     "310 (kworker/3:1-events) I 2 0 0 0 -1 69238880 0 0 0 0 0 12 0 0 20 0 1 0 77 0 0\n");
    test::write_file(dir / "310" / "cmdline", "");
    std::vector<fs::path> pids = {dir / "26231", dir / "4242", dir / "3100", dir / "310"};
    std::vector<ProcessEntry> list;
    EXPECT_EQ(opens_of(pids, "cmdline", [&] { list = table->list_processes(); }), 3);
    EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                            [](const ProcessEntry& e) { return e.pid == 310 && e.name == "kworker/3:1-events"; }));
    // Every name is known now, sshd's comm fallback too: cmdline once per process.
    EXPECT_EQ(opens_of(pids, "cmdline", [&] { table->list_processes(); }), 0);
    // The stat files stay open and are read again in place.
    EXPECT_EQ(opens_of(pids, "stat", [&] { table->list_processes(); }), 0);
    EXPECT_EQ(opens_of(
                  pids, "stat", [&] { table->list_processes(); }, IN_ACCESS),
              3);  // not the kernel thread's
}

// A kernel thread is listed by name with no CPU time (the kernel's work is no
// program competing with a game) and read only once; a pid taken over by a
// process (a new /proc folder: another inode) is read again.
TEST(ProcTable, AKernelThreadIsReadOnceAndNeverSampled) {
    test::TempDir dir;
    using namespace std::string_literals;
    auto proc = dir / "310";
    test::write_file(proc / "stat",
                     "310 (kworker/3:1-events) I 2 0 0 0 -1 69238880 0 0 0 0 0 12 0 0 20 0 1 0 77 0 0\n");
    test::write_file(proc / "cmdline", "");
    auto table = make_proc_process_table({dir.path()}, std::string(""));
    auto all = [](long long, std::string_view) { return true; };
    auto seen = [&] {
        std::optional<ProcessSnapshotEntry> out;
        for (auto& e : table->snapshot(all))
            if (e.pid == 310) out = e;
        return out;
    };
    auto first = seen();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "kworker/3:1-events");
    EXPECT_FALSE(first->cpu_100ns);
    EXPECT_TRUE(table->sample_cpu_times(all).empty());
    EXPECT_EQ(opens_of(
                  {proc}, "stat", [&] { EXPECT_EQ(seen()->name, "kworker/3:1-events"); }, IN_ACCESS | IN_OPEN),
              0);
    // The pid taken by a program: a new folder while the old one still exists
    // (so its inode number cannot be handed on).
    fs::rename(proc, dir / "old");
    test::write_file(proc / "stat", "310 (game) S 1 310 310 0 -1 4194304 0 0 0 0 40 2 0 0 20 0 1 0 990 0 0\n");
    test::write_file(proc / "cmdline", "/opt/game\0"s);
    auto now = seen();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->name, "game");
    EXPECT_TRUE(now->cpu_100ns);
}

// A process of one thread whose run time (schedstat) has not moved since its
// stat was read has not run since: its stat is not read again and its CPU time
// stays. Once the run time moves, with several threads, or without scheduler
// statistics, stat is read on every walk; a rename or a reused pid is seen.
TEST(ProcTable, StatIsReadAgainOnlyOnceAProcessRan) {
    test::TempDir dir;
    using namespace std::string_literals;
    auto stat = [](int utime, int threads, const char* comm = "game", int start = 900) {
        return "77 (" + std::string(comm) + ") S 1 77 77 0 -1 0 0 0 0 0 " + std::to_string(utime) + " 5 0 0 20 0 " +
               std::to_string(threads) + " 0 " + std::to_string(start) + " 0 0\n";
    };
    auto proc = dir / "77";
    test::write_file(proc / "cmdline", "/usr/bin/game\0"s);
    test::write_file(proc / "stat", stat(5, 1));
    test::write_file(proc / "schedstat", "1000 20 3\n");
    auto table = make_proc_process_table({dir.path()}, std::string(""));
    const auto tck = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    struct Seen {
        std::string name;
        std::optional<std::uint64_t> ticks;
    };
    auto walk = [&] {
        Seen seen;
        for (auto& e : table->snapshot([](long long, std::string_view) { return true; }))
            if (e.pid == 77)
                seen = {e.name, e.cpu_100ns ? std::optional(*e.cpu_100ns * tck / 10'000'000) : std::nullopt};
        return seen;
    };
    EXPECT_EQ(walk().ticks, 10u);  // new: stat read; its run time is looked at from the next walk
    struct Step {
        const char* what;
        std::string stat, schedstat;
        int stat_reads;
        std::uint64_t ticks;
        const char* name = "game";
    };
    const Step steps[] = {
        {"seen again: stat read", stat(5, 1), "1000 20 3\n", 1, 10},
        {"the run time is read with stat once", stat(5, 1), "1000 20 3\n", 1, 10},
        {"not run since: stat is not read", stat(5, 1), "1000 20 3\n", 0, 10},
        {"ran: stat read again", stat(9, 1), "5000 20 4\n", 1, 14},
        {"not run since that read", stat(9, 1), "5000 20 4\n", 0, 14},
        {"now several threads", stat(12, 3), "6000 20 5\n", 1, 17},
        {"several threads: read every time", stat(13, 3), "6000 20 5\n", 1, 18},
        {"one thread again", stat(14, 1), "7000 20 6\n", 1, 19},
        {"its run time read with stat", stat(14, 1), "7000 20 6\n", 1, 19},
        {"and not run since", stat(14, 1), "7000 20 6\n", 0, 19},
        {"scheduler statistics off", stat(15, 1), "0 0 0\n", 1, 20},
        {"off: read every time", stat(16, 1), "0 0 0\n", 1, 21},
        {"renamed (it ran to do so)", stat(17, 1, "worker"), "8000 20 7\n", 1, 22, "worker"},
        {"a reused pid", stat(2, 1, "other", 990), "100 1 1\n", 1, 7, "other"},
        {"the new process seen again", stat(2, 1, "other", 990), "100 1 1\n", 1, 7, "other"},
        {"its run time read with stat", stat(2, 1, "other", 990), "100 1 1\n", 1, 7, "other"},
        {"and gated from then on", stat(2, 1, "other", 990), "100 1 1\n", 0, 7, "other"},
    };
    for (const auto& step : steps) {
        test::write_file(proc / "stat", step.stat);
        test::write_file(proc / "schedstat", step.schedstat);
        Seen seen;
        EXPECT_EQ(opens_of(
                      {proc}, "stat", [&] { seen = walk(); }, IN_ACCESS),
                  step.stat_reads)
            << step.what;
        EXPECT_EQ(seen.ticks, step.ticks) << step.what;
        EXPECT_EQ(seen.name, step.name) << step.what;
    }
}

// The CPU times of one share read ahead are what the next snapshot hands
// over, with the caller's stamp; the other shares, processes changed since
// (a reused pid) and processes new to the listing are read by the snapshot.
TEST(ProcTable, ReadAheadSharesGoToTheNextSnapshot) {
    test::TempDir dir;
    using namespace std::string_literals;
    auto stat = [](long long pid, int utime, int start) {
        return std::to_string(pid) + " (game) S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(utime) + " 0 0 0 20 0 1 0 " +
               std::to_string(start) + " 0 0\n";
    };
    auto put = [&](long long pid, int utime, int start) {
        test::write_file(dir / std::to_string(pid) / "stat", stat(pid, utime, start));
        test::write_file(dir / std::to_string(pid) / "cmdline", "game\0"s);
    };
    for (long long pid : {30, 31, 32, 34}) put(pid, 100, 5);
    auto table = make_proc_process_table({dir.path()}, std::string(""));
    const long hz = ::sysconf(_SC_CLK_TCK);
    auto all = [](long long, std::string_view) { return true; };
    auto by_pid = [&](const std::vector<ProcessSnapshotEntry>& snap) {
        std::map<long long, ProcessSnapshotEntry> m;
        for (const auto& e : snap) m[e.pid] = e;
        return m;
    };
    table->snapshot(all);

    // Share 1 of 3 is pids 31 and 34.
    put(31, 200, 5);
    put(34, 200, 9);  // the pid now belongs to a process started later
    table->read_ahead(1, 3, 4242);
    put(30, 300, 5);
    put(31, 300, 5);  // changed after the read-ahead: that reading is the one handed over
    put(33, 300, 5);  // new to the listing
    auto snap = by_pid(table->snapshot(all));
    ASSERT_EQ(snap.size(), 5u);
    auto cpu = [&](int ticks) {
        return static_cast<std::uint64_t>(ticks) * 10'000'000ULL / static_cast<std::uint64_t>(hz);
    };
    EXPECT_EQ(snap[31].cpu_100ns, cpu(200));
    EXPECT_EQ(snap[31].read_at, 4242);
    EXPECT_EQ(snap[34].cpu_100ns, cpu(200));  // read anew: another process
    EXPECT_EQ(snap[34].read_at, std::nullopt);
    for (long long pid : {30, 33}) {
        EXPECT_EQ(snap[pid].cpu_100ns, cpu(300)) << pid;
        EXPECT_EQ(snap[pid].read_at, std::nullopt) << pid;
    }
    EXPECT_EQ(snap[32].read_at, std::nullopt);

    // A reading ahead serves one snapshot only.
    put(31, 400, 5);
    snap = by_pid(table->snapshot(all));
    EXPECT_EQ(snap[31].cpu_100ns, cpu(400));
    EXPECT_EQ(snap[31].read_at, std::nullopt);
}

TEST(ProcName, Argv0WithoutFolderElseComm) {
    using namespace std::string_literals;
    EXPECT_EQ(linux_process_name("/usr/bin/vim\0notes.txt\0"s, "vim"), "vim");
    EXPECT_EQ(linux_process_name("C:\\Games\\PUBG\\TslGame.exe\0-x\0"s, "TslGame.exe"), "TslGame.exe");
    EXPECT_EQ(linux_process_name("Z:\\home\\u\\Cyberpunk2077.exe\0"s, "Cyberpunk2077.e"), "Cyberpunk2077.exe");
    EXPECT_EQ(linux_process_name("sshd: player@pts/0\0"s, "sshd"), "sshd");  // a rewritten title
    EXPECT_EQ(linux_process_name("-bash\0"s, "bash"), "bash");
    EXPECT_EQ(linux_process_name("", "kworker/0:1"), "kworker/0:1");  // kernel threads have no cmdline
    EXPECT_EQ(linux_process_name("/bin/bash\0./test(cmd).sh\0"s, "test(cmd).sh"), "test(cmd).sh");
    EXPECT_EQ(linux_process_name("./pthread_load\0"s, ""), "pthread_load");
    EXPECT_EQ(linux_process_name("", ""), "");
}

TEST(ProcTable, FixtureRoot) {
    auto table = make_proc_process_table({test::fixtures_dir() / "proc-pids"}, std::string(""));
    auto list = table->list_processes();
    std::map<long long, std::string> names;
    for (auto& e : list) names[e.pid] = e.name;
    EXPECT_EQ(names[1], "systemd");  // argv[0] "/sbin/init" is not its comm
    EXPECT_EQ(names[26231], "vim");
    EXPECT_EQ(names[27079], "pthread_load");
    EXPECT_EQ(names[1020], "(a b ) ( c d) ");
    EXPECT_EQ(names[68927], "test(cmd).sh");
    EXPECT_EQ(names[2001], "my file with\nsp");
    EXPECT_EQ(names[4242], "TslGame.exe");
    EXPECT_EQ(names[3100], "sshd");
    EXPECT_EQ(names.count(5555), 0u);  // garbage stat, empty cmdline: no name
    EXPECT_EQ(names.count(6666), 0u);  // exited
    EXPECT_EQ(table->process_name(4242), "TslGame.exe");
    EXPECT_EQ(table->process_name(6666), std::nullopt);
    EXPECT_EQ(table->process_name(0), std::nullopt);

    auto found = telemetry::find_game_process(std::nullopt, *table);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->second, "TslGame.exe");

    const std::uint64_t tck = static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
    std::map<long long, std::uint64_t> times;
    auto sampled = table->sample_cpu_times([](long long pid, std::string_view) { return pid != 1; });
    for (auto& s : sampled) times[s.pid] = s.cpu_100ns;
    EXPECT_EQ(times.count(1), 0u);                                     // not wanted
    EXPECT_EQ(times[26231], (1677ULL + 44ULL) * 10'000'000ULL / tck);  // utime + stime ticks → 100 ns
    EXPECT_EQ(times[4242], (5000ULL + 250ULL) * 10'000'000ULL / tck);
    EXPECT_EQ(times.count(5555), 0u);
    // The list and the wanted CPU times in one pass, in the list's order.
    auto snap = table->snapshot([](long long pid, std::string_view) { return pid != 1; });
    ASSERT_EQ(snap.size(), list.size());
    for (std::size_t i = 0; i < snap.size(); ++i) {
        EXPECT_EQ(snap[i].pid, list[i].pid);
        EXPECT_EQ(snap[i].name, list[i].name);
        if (snap[i].pid == 1)
            EXPECT_EQ(snap[i].cpu_100ns, std::nullopt);
        else
            EXPECT_EQ(snap[i].cpu_100ns, times[snap[i].pid]) << snap[i].pid;
    }
    EXPECT_TRUE(table->is_running(4242));
    EXPECT_FALSE(table->is_running(6666));
    EXPECT_FALSE(table->is_running(0));
    // No display given: no foreground window.
    EXPECT_EQ(table->foreground_pid(), std::nullopt);
}

TEST(ProcTable, MissingRoot) {
    auto table = make_proc_process_table({"/nonexistent/proc"}, std::string(""));
    EXPECT_TRUE(table->list_processes().empty());
    EXPECT_TRUE(table->sample_cpu_times([](long long, std::string_view) { return true; }).empty());
}

// A game that has ended but is not reaped yet (a zombie) runs no more: its
// figures must go with it.
TEST(ProcTable, AnEndedProcessNotYetReapedIsNotRunning) {
    auto table = make_proc_process_table();
    pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(table->is_running(::getpid()));
    bool zombie = false;
    for (int i = 0; i < 500 && !zombie; ++i) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        std::getline(stat, line);
        zombie = line.find(") Z ") != std::string::npos;
        if (!zombie) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(zombie);
    EXPECT_FALSE(table->is_running(child));
    waitpid(child, nullptr, 0);
}

TEST(ProcTable, ThisMachineAndABusyChild) {
    auto& table = system_process_table();
    auto own = table.process_name(getpid());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(*own, "process_table_test");

    // A child that burns CPU shows in the top list after two samples.
    pid_t child = 0;
    const char* argv[] = {"sh", "-c", "while :; do :; done", nullptr};
    ASSERT_EQ(posix_spawnp(&child, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    common::ManualClock clock;  // wall time for the cache; CPU use is real
    telemetry::ProcessCpuMonitor mon(table, clock);
    mon.poll(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    clock.advance(0.5);  // both clocks move the same as the real half second
    clock.advance(1.0);  // past the cache
    auto top = mon.poll(50);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    bool seen = false;
    for (const auto& s : top)
        if (s.pid == child) {
            seen = true;
            EXPECT_EQ(s.name, "sh");
            EXPECT_GT(s.cpu_pct, 0.5);
        }
    EXPECT_TRUE(seen);
}

TEST(X11Foreground, ActiveWindowPid) {
    velmora::test::XServer server("320x240x24");
    if (!server.display()) GTEST_SKIP() << "Xvfb could not start";
    Display* d = XOpenDisplay(server.display()->c_str());
    ASSERT_NE(d, nullptr);
    Window root = DefaultRootWindow(d);
    Window w = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    unsigned long pid = 424242;
    XChangeProperty(d, w, wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    Window value = w;
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XSync(d, False);

    auto table = make_proc_process_table({}, *server.display());
    EXPECT_EQ(telemetry::get_foreground_pid(*table), 424242);

    // The active window goes away: absent, and no Xlib error ends the test.
    XDestroyWindow(d, w);
    XSync(d, False);
    EXPECT_EQ(table->foreground_pid(), std::nullopt);
    // No active window at all.
    value = 0;
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XSync(d, False);
    EXPECT_EQ(table->foreground_pid(), std::nullopt);
    XCloseDisplay(d);
}

// Socket descriptors of this process, by inode.
std::set<std::string> open_sockets() {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind("socket:", 0) == 0) out.insert(target);
    }
    return out;
}

// The foreground window is asked twice a second: one connection serves every
// ask (a new one per ask made a quiet server reset each time its last client
// left), and a server that goes away neither ends the program nor leaves the
// connection behind.
TEST(X11Foreground, OneConnectionForEveryAskUntilTheServerGoes) {
    auto server = std::make_unique<velmora::test::XServer>("320x240x24");
    if (!server->display()) GTEST_SKIP() << "Xvfb could not start";
    const auto before = open_sockets();
    auto table = make_proc_process_table({}, *server->display());
    std::set<std::string> seen;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(table->foreground_pid(), std::nullopt);  // no window manager: no active window
        auto now = open_sockets();
        for (const auto& s : before) now.erase(s);
        EXPECT_EQ(now.size(), 1u) << "ask " << i;
        seen.insert(now.begin(), now.end());
    }
    EXPECT_EQ(seen.size(), 1u);  // the same connection each time

    server.reset();  // the server goes away between two asks
    EXPECT_EQ(table->foreground_pid(), std::nullopt);
    EXPECT_EQ(open_sockets(), before);
}

// Qt and Xlib end the program with exit() when its X connection breaks, while
// the collector's thread is still walking the process table and waiting on the
// clock: both must outlive the static destructors that exit() runs.
TEST(ProcTable, SystemTableAndClockOutliveAnExitWhileAThreadUsesThem) {
    for (int round = 0; round < 3; ++round) {
        EXPECT_EXIT(
            {
                ::alarm(30);  // a sanitizer report racing the leak check at exit can stall for good
                std::atomic<int> walks{0};
                std::thread([&walks] {
                    for (;;) {
                        system_process_table().snapshot([](long long, std::string_view) { return true; });
                        (void)common::system_clock().monotonic();
                        ++walks;
                    }
                }).detach();
                while (walks.load() < 2) std::this_thread::yield();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(X11Foreground, NoDisplay) {
    EXPECT_EQ(make_proc_process_table({}, std::string(""))->foreground_pid(), std::nullopt);
    EXPECT_EQ(make_proc_process_table({}, std::string(":4999"))->foreground_pid(), std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
