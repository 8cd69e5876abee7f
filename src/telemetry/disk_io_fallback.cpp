#include "telemetry/disk_io_fallback.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {

const char* const DISK_IO_SCRIPT =
    "$d = Get-CimInstance Win32_PerfFormattedData_PerfDisk_PhysicalDisk -ErrorAction SilentlyContinue | "
    "Where-Object { $_.Name -eq '_Total' } | Select-Object -First 1; if ($d) { @{ r = $d.DiskReadBytesPerSec; "
    "w = $d.DiskWriteBytesPerSec } | ConvertTo-Json -Compress }";

std::vector<std::string> disk_io_command() {
    return {"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", DISK_IO_SCRIPT};
}

DiskIoPair parse_disk_io_output(std::string_view output) {
    std::string text = common::trim(output);
    if (common::starts_with(text, "\xEF\xBB\xBF")) text = common::trim(std::string_view(text).substr(3));
    if (text.empty()) return {};
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    auto side = [&doc](const char* key) -> std::optional<double> {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_number()) return std::nullopt;
        return std::max(0.0, it->get<double>() / 1048576.0);
    };
    return {side("r"), side("w")};
}

DiskIoPair run_disk_io_query(const DiskIoRunner& runner) {
    if (!runner) return {};
    try {
        platform::ProcessOptions options;
        options.timeout_sec = DISK_IO_TIMEOUT_SEC;
        options.max_output_bytes = 1 << 16;
        auto result = runner(disk_io_command(), options);
        if (!result.started || result.timed_out) return {};
        return parse_disk_io_output(result.out);
    } catch (...) {
        common::log_caught("disk_io_fallback run_disk_io_query");
        return {};
    }
}

// Everything the thread touches, kept alive by the thread itself when a stop
// gives up waiting for a query.
struct DiskIoMonitor::State {
    DiskIoRunner runner;
    const common::Clock* clock = nullptr;
    mutable std::mutex lock;  // guards the two values
    std::optional<double> read_mb_s;
    std::optional<double> write_mb_s;
    double fail_until = 0.0;  // s, monotonic; touched by one round at a time only

    void poll_once() {
        if (clock->monotonic() < fail_until) return;
        auto [r, w] = run_disk_io_query(runner);
        if (!r && !w) {
            fail_until = clock->monotonic() + DISK_IO_BACKOFF_SEC;
            return;
        }
        std::lock_guard g(lock);
        if (r) read_mb_s = r;
        if (w) write_mb_s = w;
    }
};

namespace {

DiskIoRunner default_runner() {
    // Only Windows has PowerShell CIM; elsewhere /proc/diskstats serves the user-mode sensors.
    if (!platform::os_choices().powershell_cim) return nullptr;
    return [](const std::vector<std::string>& argv, const platform::ProcessOptions& options) {
        return platform::run_process(argv, options);
    };
}

}  // namespace

DiskIoMonitor::DiskIoMonitor(double interval_sec) : DiskIoMonitor(interval_sec, default_runner()) {}

DiskIoMonitor::DiskIoMonitor(double interval_sec, DiskIoRunner runner, const common::Clock& clock)
    : _pause(std::max(1.0, interval_sec)), _state(std::make_shared<State>()) {
    _state->runner = std::move(runner);
    _state->clock = &clock;
}

DiskIoMonitor::~DiskIoMonitor() { stop(); }

void DiskIoMonitor::start() {
    if (!_state->runner || _worker.running()) return;
    auto state = _state;
    const double pause = _pause;
    _worker.start("disk-io", [state, pause] {
        state->poll_once();
        return pause;
    });
}

void DiskIoMonitor::stop() { _worker.stop(1.5); }

DiskIoPair DiskIoMonitor::read() const {
    std::lock_guard g(_state->lock);
    return {_state->read_mb_s, _state->write_mb_s};
}

void DiskIoMonitor::poll_once() { _state->poll_once(); }

}  // namespace velmora::telemetry
