#pragma once
// The console monitor: a window-less diagnostic that prints one status line per poll.
#include <string>

#include "config/settings.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::app {
using telemetry::HardwareSnapshot;

// The status line of one snapshot, starting with "\r" and without a line break.
std::string format_status_line(const HardwareSnapshot& snap);
// Writes the status line to standard output and flushes it.
void print_snapshot(const HardwareSnapshot& snap);
// Runs a collector with the default sources at the settings' poll interval
// until Ctrl+C; returns the exit code. The entries hand in the defaults: the
// monitor reads no configuration file.
int run_cli(const config::Settings& settings = {});

}  // namespace velmora::app
