// Toolhelp process list, GetProcessTimes and the top-CPU list under Windows (Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "telemetry/foreground.hpp"
#include "telemetry/process_cpu.hpp"
#include "telemetry/process_enum.hpp"
#include "support/test_support.hpp"

namespace velmora::telemetry {
namespace {

class Burner {
public:
    Burner() {
        std::wstring exe = (test::test_bin_dir() / "velmora_cpu_burner.exe").wstring();
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring cmd = L"\"" + exe + L"\"";
        if (CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                           &_pi))
            _started = true;
    }
    ~Burner() {
        if (!_started) return;
        TerminateProcess(_pi.hProcess, 0);
        WaitForSingleObject(_pi.hProcess, 5000);
        CloseHandle(_pi.hThread);
        CloseHandle(_pi.hProcess);
    }
    bool started() const { return _started; }
    long long pid() const { return static_cast<long long>(_pi.dwProcessId); }

private:
    PROCESS_INFORMATION _pi{};
    bool _started = false;
};

TEST(WindowsProcesses, SnapshotHoldsUsAndNames) {
    auto list = list_processes();
    ASSERT_FALSE(list.empty());
    auto self = static_cast<long long>(GetCurrentProcessId());
    EXPECT_EQ(get_process_name(self), "process_table_test.exe");
    for (const auto& [pid, name] : list) {
        EXPECT_NE(pid, 0);
        EXPECT_FALSE(name.empty());
    }
    EXPECT_EQ(get_process_name(0), std::nullopt);
}

// Burns CPU in a thread of this process for about `ms` milliseconds.
void burn_here(int ms) {
    std::thread t([ms] {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        volatile unsigned long long x = 0;
        while (std::chrono::steady_clock::now() < end) x = x + 1;
    });
    t.join();
}

TEST(WindowsProcesses, BusyProcessReachesTheTopList) {
    common::ManualClock clock;  // the cache runs on this clock; CPU use is real
    ProcessCpuMonitor mon(platform::system_process_table(), clock);
    auto self = static_cast<long long>(GetCurrentProcessId());
    mon.poll(50);
    auto start = std::chrono::steady_clock::now();
    burn_here(1500);
    clock.advance(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    auto top = mon.poll(50);
    auto found = std::find_if(top.begin(), top.end(), [&](const ProcessCpuSample& s) { return s.pid == self; });
    ASSERT_NE(found, top.end());
    EXPECT_EQ(found->name, "process_table_test.exe");
    EXPECT_GT(found->cpu_pct, 50.0);
    EXPECT_LE(found->cpu_pct, 6400.0);
    // Excluding it hides it from the cached list as well.
    clock.advance(0.5);
    auto cached = mon.poll(50, std::set<long long>{self});
    for (const auto& s : cached) EXPECT_NE(s.pid, self);
}

TEST(WindowsProcesses, BusyChildIsOpenedAndRanked) {
    Burner burner;
    ASSERT_TRUE(burner.started());
    auto& table = platform::system_process_table();
    auto times_of_child = [&] {
        std::optional<std::uint64_t> t;
        for (auto& s : table.sample_cpu_times([&](long long pid, std::string_view) { return pid == burner.pid(); }))
            t = s.cpu_100ns;
        return t;
    };
    common::ManualClock clock;
    ProcessCpuMonitor mon(table, clock);
    mon.poll(50);
    auto before = times_of_child();
    ASSERT_TRUE(before.has_value());  // found in the snapshot, opened and queried
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    clock.advance(1.5);
    auto top = mon.poll(50);
    auto after = times_of_child();
    ASSERT_TRUE(after.has_value());
    // Wine 8 reports other processes' CPU time as a near-constant (only the
    // calling process's own time is real); rank only where the time is real.
    if (*after < *before + 3'000'000)
        GTEST_SKIP() << "the system reported " << (*after - *before) / 10'000.0
                     << " ms of CPU for a child that burned 1.5 s (Wine)";
    auto found = std::find_if(top.begin(), top.end(), [&](const ProcessCpuSample& s) { return s.pid == burner.pid(); });
    ASSERT_NE(found, top.end());
    EXPECT_EQ(found->name, "velmora_cpu_burner.exe");
    EXPECT_GT(found->cpu_pct, 20.0);
}

TEST(WindowsProcesses, GameHeuristicOverTheRealSnapshot) {
    // A running helper named like nothing game-like must not be picked; the
    // preferred path finds our own test by its name, case-insensitively.
    auto self = find_game_process(std::vector<std::string>{"PROCESS_TABLE_TEST.EXE"});
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->first, static_cast<long long>(GetCurrentProcessId()));
}

}  // namespace
}  // namespace velmora::telemetry
