#pragma once
// The foreground window's process. On Linux the X11 active window stands in
// for the Windows foreground window; absent without a display.
#include <optional>
#include <string>
#include <utility>

#include "platform/process_table.hpp"

namespace velmora::telemetry {

// Process id of the foreground window, or absent (no window, or pid 0).
std::optional<long long> get_foreground_pid(platform::ProcessTable& table = platform::system_process_table());

// Executable name of `pid` from the process list; absent for pid <= 0 or an
// unknown pid. No handle to the process is opened.
std::optional<std::string> get_process_name(long long pid,
                                            platform::ProcessTable& table = platform::system_process_table());

// (pid, name) of the foreground process, each possibly absent.
std::pair<std::optional<long long>, std::optional<std::string>> get_foreground_process(
    platform::ProcessTable& table = platform::system_process_table());

}  // namespace velmora::telemetry
