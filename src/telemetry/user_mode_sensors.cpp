/*
 * Turns the system's raw counters into one UserModeMetrics for each poll. The CPU load is derived
 * from the difference between two successive time samples, while memory and disk rates are taken
 * as they are read and converted to megabytes. Each part catches its own exceptions, so a failing
 * one leaves its fields absent or at their last value and the others still arrive. read() and
 * close() share one lock, because close() removes the disk counters that read() uses.
 */
#include "telemetry/user_mode_sensors.hpp"
#include "common/log.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::telemetry {
namespace {

constexpr double BYTES_PER_MB = 1048576.0;

}  // namespace

UserModeInputs system_user_mode_inputs() {
    UserModeInputs in;
    in.cpu_times = [] { return platform::read_cpu_times_this_poll(); };
    in.memory = [] { return platform::read_memory_status_this_poll(); };
    in.open_disk = [] { return platform::open_disk_counters(); };
    return in;
}

UserModeSensors::UserModeSensors() : UserModeSensors(system_user_mode_inputs()) {}

// The inputs may hold empty functions or return null: the disk part is then skipped in read() and
// its rates stay absent.
UserModeSensors::UserModeSensors(UserModeInputs inputs) : _inputs(std::move(inputs)) {
    try {
        if (_inputs.open_disk) _disk = _inputs.open_disk();
    } catch (...) {
        common::log_caught("user_mode_sensors UserModeSensors");
        _disk.reset();  // counters that cannot be opened count as not working
    }
}

UserModeMetrics UserModeSensors::read(const UserModeNeeds& needs) {
    std::lock_guard lock(_lock);
    UserModeMetrics m;
    // Dropping the old sample makes the next needed read a first one again, so no load is averaged
    // over the time in which nobody asked.
    if (!needs.cpu) {
        _prev_times.reset();
        _last_cpu_load.reset();
    }

    // CPU load over the time since the previous read; Windows-style times,
    // where kernel time includes idle time.
    std::optional<platform::CpuTimes> now;
    try {
        if (needs.cpu && _inputs.cpu_times) now = _inputs.cpu_times();
    } catch (...) {
        common::log_caught("user_mode_sensors read");
        now.reset();
    }
    if (now) {
        if (_prev_times) {
            // Converted to double before subtracting, so a counter that went backwards gives a
            // negative difference, not a huge unsigned one. Example: idle +600, kernel +800 and
            // user +200 make a total of 1000, of which 400 were busy, so 40 %. A total of zero or
            // less keeps the previous load.
            const double d_idle = static_cast<double>(now->idle) - static_cast<double>(_prev_times->idle);
            const double d_kernel = static_cast<double>(now->kernel) - static_cast<double>(_prev_times->kernel);
            const double d_user = static_cast<double>(now->user) - static_cast<double>(_prev_times->user);
            const double total = d_kernel + d_user;
            if (total > 0) _last_cpu_load = std::clamp(100.0 * (total - d_idle) / total, 0.0, 100.0);
        }
        _prev_times = now;
    }
    m.cpu_load_pct = _last_cpu_load;

    std::optional<platform::MemoryStatus> mem;
    try {
        if (needs.memory && _inputs.memory) mem = _inputs.memory();
    } catch (...) {
        common::log_caught("user_mode_sensors read");
        mem.reset();
    }
    if (mem) {
        const double total = static_cast<double>(mem->total_bytes) / BYTES_PER_MB;
        const double available = static_cast<double>(mem->available_bytes) / BYTES_PER_MB;
        m.ram_total_mb = total;
        m.ram_used_mb = std::max(0.0, total - available);
        // The percentage is the system's own figure, not one derived from the two sizes, and is
        // left out when the total is zero.
        if (mem->total_bytes != 0) m.ram_usage_pct = mem->load_pct;
    }

    // Disk: the pair as read when at least one side is there, else the last values.
    std::optional<double> disk_read, disk_write;
    if (_disk) {
        try {
            auto rates = _disk->sample();
            // A NaN or infinite rate is no reading (std::max would turn NaN into 0).
            auto mb_s = [](const std::optional<double>& bytes_per_sec) -> std::optional<double> {
                if (!bytes_per_sec || !std::isfinite(*bytes_per_sec)) return std::nullopt;
                return std::max(0.0, *bytes_per_sec / BYTES_PER_MB);
            };
            disk_read = mb_s(rates.read_bytes_per_sec);
            disk_write = mb_s(rates.write_bytes_per_sec);
        } catch (...) {
            common::log_caught("user_mode_sensors read");
            disk_read.reset();
            disk_write.reset();
        }
        // Each side is remembered by itself, but the fallback below works on the pair: with only a
        // read rate this time, the write rate is reported absent, not old.
        if (disk_read) _last_disk_read = disk_read;
        if (disk_write) _last_disk_write = disk_write;
    }
    if (disk_read || disk_write) {
        m.disk_read_mb_s = disk_read;
        m.disk_write_mb_s = disk_write;
    } else {
        m.disk_read_mb_s = _last_disk_read;
        m.disk_write_mb_s = _last_disk_write;
    }
    return m;
}

void UserModeSensors::close() {
    std::lock_guard lock(_lock);
    if (_disk) {
        try {
            _disk->close();
        } catch (...) {
            common::log_caught("user_mode_sensors close");
        }
        // Released even if close() threw; a later read() finds no counters and reports the last
        // rates.
        _disk.reset();
    }
}

}  // namespace velmora::telemetry
