#pragma once
// The console monitor: a window-less diagnostic that prints one status line per poll.
#include <string>

#include "telemetry/snapshot.hpp"

namespace velmora::app {
using telemetry::HardwareSnapshot;

// The status line of one snapshot, starting with "\r" and without a line break.
std::string format_status_line(const HardwareSnapshot& snap);
// Writes the status line to standard output and flushes it.
void print_snapshot(const HardwareSnapshot& snap);
// Runs a collector with the default sources until Ctrl+C; returns the exit code.
int run_cli(int interval_ms = 500);

}  // namespace velmora::app
