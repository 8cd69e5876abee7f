#pragma once
// Disk throughput from a PowerShell CIM query on the "disk-io" thread, for
// machines whose performance counters cannot be opened. Windows only: on
// other systems nothing runs and both values stay absent.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "telemetry/source_worker.hpp"
#include "common/clock.hpp"
#include "platform/child_process.hpp"

namespace velmora::telemetry {

// (read MB/s, write MB/s), each optional.
using DiskIoPair = std::pair<std::optional<double>, std::optional<double>>;

// Runs a child process; the real one is platform::run_process.
using DiskIoRunner =
    std::function<platform::ProcessResult(const std::vector<std::string>&, const platform::ProcessOptions&)>;

// The one-line script and the full PowerShell command line it runs in.
extern const char* const DISK_IO_SCRIPT;
std::vector<std::string> disk_io_command();
constexpr double DISK_IO_TIMEOUT_SEC = 3.0;   // s, limit of one query
constexpr double DISK_IO_BACKOFF_SEC = 20.0;  // s, wait after a query without any value

// The query's output: a JSON object with "r" and "w" in bytes per second.
// Empty, not JSON, or not an object: both absent. A member that is missing or
// not a number: absent on its side. Values in MB/s, at least 0.
DiskIoPair parse_disk_io_output(std::string_view output);

// Runs the query once; both absent on a timeout, a failure to start or bad output.
DiskIoPair run_disk_io_query(const DiskIoRunner& runner);

class DiskIoMonitor {
public:
    // Windows: PowerShell through the process runner; elsewhere no runner.
    explicit DiskIoMonitor(double interval_sec = 2.0);
    // `runner` null: the query is never run and start does nothing.
    DiskIoMonitor(double interval_sec, DiskIoRunner runner, const common::Clock& clock = common::system_clock());
    ~DiskIoMonitor();
    DiskIoMonitor(const DiskIoMonitor&) = delete;
    DiskIoMonitor& operator=(const DiskIoMonitor&) = delete;

    // Starts the "disk-io" thread (when there is a runner and it is not running yet).
    void start();
    // Stops it, waiting at most 1.5 s (a query still running ends on its own).
    void stop();
    // The last values obtained; a side keeps its value when a later query lacks it.
    DiskIoPair read() const;

    // One round of the thread without its pause: runs the query unless the
    // back-off after a failed query is still on.
    void poll_once();

private:
    struct State;
    double _pause;  // s, between rounds
    std::shared_ptr<State> _state;
    SourceWorker _worker;
};

}  // namespace velmora::telemetry
