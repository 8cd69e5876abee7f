#pragma once
// The hardware sensor reader: walks a sensor tree, scores every sensor name
// with keyword rules per metric and keeps the best value of each metric.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/sensor_tree.hpp"
#include "telemetry/sources.hpp"
#include "telemetry/source_records.hpp"
#include "common/clock.hpp"

namespace velmora::telemetry {

// Keyword rules; each takes the lower-cased sensor name and gives a score
// (0 or less: not a candidate).
namespace sensor_tree_rules {
int cpu_temp(std::string_view name);
int mobo_cpu_temp(std::string_view name);
int soc_temp(std::string_view name);
int gpu_temp(std::string_view name);
int cpu_load(std::string_view name);
int gpu_load(std::string_view name);
int memory_load(std::string_view name);
int vram_used(std::string_view name);
int vram_total(std::string_view name);
int cpu_clock(std::string_view name);
int gpu_clock(std::string_view name);
int cpu_power(std::string_view name);
int gpu_power(std::string_view name);
// Unit conversions by the (original-case) sensor name.
double to_mb(std::string_view name, SensorType type, double value);
double to_mb_s(std::string_view name, double value);
}  // namespace sensor_tree_rules

// One walk over the tree and the assembly of the result. A memory sensor
// named "…available…" is the memory still free: the total is then used +
// available (a "…total…" sensor is taken as it is).
SensorTreeMetrics collect_sensor_tree_metrics(const SensorTree& tree);

// A value as the library prints it ("40,0 °C", "3149.9 MHz", "NaN", "-"):
// decimal comma or point, unit ignored; absent when there is no number.
std::optional<double> parse_lhm_value(std::string_view text);

class SensorTreeReader final : public SensorSource {
public:
    static constexpr double RETRY_PAUSE_S = 5.0;  // s between two load attempts

    // The platform's own provider (hwmon on Linux, the .NET library bridge on Windows).
    explicit SensorTreeReader(bool kernel = false);
    SensorTreeReader(bool kernel, std::unique_ptr<SensorTreeProvider> provider,
                     const common::Clock& clock = common::system_clock());
    ~SensorTreeReader() override;
    SensorTreeReader(const SensorTreeReader&) = delete;
    SensorTreeReader& operator=(const SensorTreeReader&) = delete;

    // Absent when the source is not usable (load failed or waiting for the
    // next attempt) or this poll's update failed. Never throws.
    std::optional<SensorTreeMetrics> read() override;
    // The kernel option as set; where no kernel driver is involved (Linux
    // hwmon) the option cannot be the reason for a missing CPU temperature,
    // so it counts as on.
    bool kernel_enabled() const override;
    // Reopens the source with the new option on the next read when it changed.
    void configure(bool kernel) override;
    void close() override;

    // False where CPU and board sensors need no kernel driver (Linux): the
    // kernel option then changes nothing and CPU sensors are always read.
    bool kernel_driver_used() const;
    bool ready() const;
    // Whether each read also lists every tree input in SensorTreeMetrics::inputs.
    void list_inputs(bool on) override { _listing.store(on); }
    std::string last_error() const override;

private:
    bool _initialise();  // under _lock
    void _close();       // under _lock

    mutable std::mutex _lock;  // read (polling thread) vs configure/close (UI thread)
    std::unique_ptr<SensorTreeProvider> _provider;
    const common::Clock& _clock;
    bool _kernel;
    bool _ready = false;
    std::atomic<bool> _listing{false};
    std::string _error;
    std::optional<double> _next_attempt;  // monotonic s; absent: try at once
};

}  // namespace velmora::telemetry
