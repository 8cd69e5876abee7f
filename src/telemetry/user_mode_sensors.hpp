#pragma once
// Total CPU load, physical memory and disk throughput from the operating
// system itself, read synchronously at every poll (no driver, no access to
// other processes). Windows: GetSystemTimes, GlobalMemoryStatusEx, PDH.
// Linux: /proc/stat, /proc/meminfo, /proc/diskstats.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "telemetry/source_records.hpp"
#include "platform/disk_counters.hpp"
#include "platform/system_stats.hpp"

namespace velmora::telemetry {

// Where the readings come from; tests hand in their own.
struct UserModeInputs {
    std::function<std::optional<platform::CpuTimes>()> cpu_times;
    std::function<std::optional<platform::MemoryStatus>()> memory;
    // Opened once by the constructor; null result: no disk counters.
    std::function<std::unique_ptr<platform::DiskCounters>()> open_disk;
};

// This machine's readers.
UserModeInputs system_user_mode_inputs();

class UserModeSensors {
public:
    // Opens the disk counters at once.
    UserModeSensors();
    explicit UserModeSensors(UserModeInputs inputs);
    UserModeSensors(const UserModeSensors&) = delete;
    UserModeSensors& operator=(const UserModeSensors&) = delete;

    // Never fails as a whole; a field is absent where its value is missing.
    // The first read gives no CPU load: a load needs two samples. A part not
    // needed is not read and is absent; the CPU load starts over when it is
    // needed again (no load over the whole gap, no stale value).
    UserModeMetrics read(const UserModeNeeds& needs = {});
    // Closes the disk counters for good; later reads give the last disk values.
    // Safe to call from another thread while a read runs.
    void close();

private:
    std::mutex _lock;  // read (polling thread) against close (the thread that stops the collector)
    UserModeInputs _inputs;
    std::optional<platform::CpuTimes> _prev_times;
    std::optional<double> _last_cpu_load;  // %
    std::unique_ptr<platform::DiskCounters> _disk;
    std::optional<double> _last_disk_read;   // MB/s
    std::optional<double> _last_disk_write;  // MB/s
};

}  // namespace velmora::telemetry
