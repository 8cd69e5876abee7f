#pragma once
// Processes of this machine: the list (a snapshot), the foreground window's
// process and CPU times. Nothing here throws; a process that exits between
// the list and a later call simply gives an absent value.
//
// Linux: /proc/<pid>/cmdline (argv[0] without its folder, split on "/" and
// "\" so a Windows game under Wine/Proton shows as Game.exe) and
// /proc/<pid>/stat (comm, parsed from the last ")"; utime + stime). argv[0]
// is used only when its name starts with comm (processes that rewrite their
// title, such as "sshd: user@pts/0", fall back to comm). A name taken from
// argv[0] or comm is kept per (pid, start time, comm), so cmdline is read
// once per process lifetime and a listing reads only the stat files of
// processes it has seen before (an exec changes comm); kernel threads are
// named by comm without a cmdline read. The foreground
// window comes from X11 EWMH: _NET_ACTIVE_WINDOW on the root window, then
// _NET_WM_PID of that window; absent without a display.
// Windows: Toolhelp snapshot, OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION)
// + GetProcessTimes, GetForegroundWindow + GetWindowThreadProcessId.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

struct ProcessEntry {
    long long pid = 0;
    std::string name;  // executable name without folder
};

// One listed process; `cpu_100ns` is absent where it was not wanted or could
// not be read.
struct ProcessSnapshotEntry {
    long long pid = 0;
    std::string name;
    std::optional<std::uint64_t> cpu_100ns;  // kernel + user time since start, 100 ns units
    // The stamp of the read_ahead() that read cpu_100ns; absent where this
    // snapshot read it.
    std::optional<std::int64_t> read_at;
};

struct ProcessCpuTime {
    long long pid = 0;
    std::string name;
    std::uint64_t cpu_100ns = 0;  // kernel + user time since start, 100 ns units
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Every process with a non-zero pid and a non-empty name, in snapshot order.
    virtual std::vector<ProcessEntry> list_processes() = 0;
    // The name of one process (absent when it does not exist).
    virtual std::optional<std::string> process_name(long long pid) {
        if (pid <= 0) return std::nullopt;
        for (auto& e : list_processes())
            if (e.pid == pid) return std::move(e.name);
        return std::nullopt;
    }
    // One pass over the processes: for each that `want(pid, name)` accepts,
    // its CPU time; processes that cannot be opened or queried are left out,
    // and so is the kernel's own work (Linux kernel threads, as the "System"
    // of Windows is skipped by name): it is no program competing with a game.
    virtual std::vector<ProcessCpuTime> sample_cpu_times(
        const std::function<bool(long long pid, std::string_view name)>& want) = 0;
    // The list and the CPU times of the processes `want_cpu` accepts, taken
    // together: one pass where the platform reads both from the same place.
    virtual std::vector<ProcessSnapshotEntry> snapshot(
        const std::function<bool(long long pid, std::string_view name)>& want_cpu);
    // Reads ahead the CPU times of one share of the processes the last
    // snapshot listed (share `part` of `parts`, the same processes each
    // time), stamped with the caller's `stamp`; the next snapshot hands those
    // over with their stamp instead of reading them again. Spread over the
    // polls between two snapshots, this splits one long pass into short
    // ones. A table that reads everything in one pass does nothing here.
    virtual void read_ahead(std::size_t part, std::size_t parts, std::int64_t stamp) {
        (void)part;
        (void)parts;
        (void)stamp;
    }
    // Whether `pid` is still a process, without listing the others.
    virtual bool is_running(long long pid) { return process_name(pid).has_value(); }
    // The process owning the foreground window, absent when there is none.
    virtual std::optional<long long> foreground_pid() = 0;
};

// The process table of this machine (shared, safe to use from several threads).
ProcessTable& system_process_table();

}  // namespace velmora::platform
