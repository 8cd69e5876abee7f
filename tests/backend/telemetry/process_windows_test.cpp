// Toolhelp process list, GetProcessTimes and the top-CPU list under Windows (Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "backend/telemetry/foreground.hpp"
#include "backend/telemetry/process_cpu.hpp"
#include "backend/telemetry/process_enum.hpp"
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
    EXPECT_EQ(get_process_name(self), "process_windows_test.exe");
    for (const auto& [pid, name] : list) {
        EXPECT_NE(pid, 0);
        EXPECT_FALSE(name.empty());
    }
    EXPECT_EQ(get_process_name(0), std::nullopt);
}

TEST(WindowsProcesses, BusyChildReachesTheTopList) {
    Burner burner;
    ASSERT_TRUE(burner.started());
    common::ManualClock clock;  // the cache runs on this clock; CPU use is real
    ProcessCpuMonitor mon(platform::system_process_table(), clock);
    std::vector<ProcessCpuSample> top;
    mon.poll(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    clock.advance(1.5);
    top = mon.poll(50);
    auto found = std::find_if(top.begin(), top.end(), [&](const ProcessCpuSample& s) { return s.pid == burner.pid(); });
    ASSERT_NE(found, top.end());
    EXPECT_EQ(found->name, "velmora_cpu_burner.exe");
    EXPECT_GT(found->cpu_pct, 20.0);
    EXPECT_LE(found->cpu_pct, 6400.0);
    // Excluding it hides it from the cached list as well.
    clock.advance(0.5);
    auto cached = mon.poll(50, std::set<long long>{burner.pid()});
    for (const auto& s : cached) EXPECT_NE(s.pid, burner.pid());
    for (const auto& s : top) EXPECT_NE(s.name, "process_windows_test.exe");
}

TEST(WindowsProcesses, GameHeuristicOverTheRealSnapshot) {
    // A running helper named like nothing game-like must not be picked; the
    // preferred path finds our own test by its name, case-insensitively.
    auto self = find_game_process(std::vector<std::string>{"PROCESS_WINDOWS_TEST.EXE"});
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->first, static_cast<long long>(GetCurrentProcessId()));
}

}  // namespace
}  // namespace velmora::telemetry
