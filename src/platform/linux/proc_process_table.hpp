#pragma once
// The /proc process table of Linux, with its root injectable for tests, and
// the parsers of its per-process files.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_table.hpp"

namespace velmora::platform {

struct ProcessRoots {
    std::filesystem::path proc = "/proc";
};
// `display`: the X display to ask for the foreground window (absent: $DISPLAY).
std::unique_ptr<ProcessTable> make_proc_process_table(const ProcessRoots& roots = {},
                                                      std::optional<std::string> display = std::nullopt);
// The executable name from a raw /proc/<pid>/cmdline and the stat comm.
std::string linux_process_name(std::string_view cmdline, std::string_view comm);
// comm, utime + stime and the start time of a raw /proc/<pid>/stat; absent
// when comm or the CPU times cannot be read.
struct ProcStat {
    std::string comm;
    std::uint64_t cpu_ticks = 0;               // clock ticks
    std::optional<std::uint64_t> start_ticks;  // clock ticks after boot; absent in a truncated line
    bool kernel_thread = false;                // PF_KTHREAD in the flags: no cmdline, comm is the name
    std::uint32_t threads = 0;                 // num_threads; 0 when unreadable
};
// The time the task has run (ns) from a raw /proc/<pid>/schedstat; absent
// when unreadable or 0 (scheduler statistics off: the figure never moves).
std::optional<std::uint64_t> parse_proc_schedstat(std::string_view schedstat);
std::optional<ProcStat> parse_proc_stat(std::string_view stat);

}  // namespace velmora::platform
