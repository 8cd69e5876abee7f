#pragma once
// The polling heart of telemetry: one thread reads every source, merges what
// they report into a HardwareSnapshot by fixed precedence, and hands it on.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "telemetry/frame_lows.hpp"
#include "telemetry/snapshot.hpp"
#include "telemetry/sources.hpp"
#include "common/clock.hpp"

namespace velmora::telemetry {

using SnapshotCallback = std::function<void(const HardwareSnapshot&)>;

class MetricsCollector {
public:
    // The real sources of this platform (make_default_sources).
    MetricsCollector(int interval_ms, bool presentmon_enabled, bool lhm_kernel);
    // Given sources; `is_admin` and `clock` replace the process's own for tests.
    MetricsCollector(CollectorSources sources, int interval_ms, bool presentmon_enabled, std::function<bool()> is_admin,
                     const common::Clock& clock = common::system_clock());
    ~MetricsCollector();
    MetricsCollector(const MetricsCollector&) = delete;
    MetricsCollector& operator=(const MetricsCollector&) = delete;

    // Only the given options take effect.
    void configure(std::optional<bool> presentmon_enabled, std::optional<bool> lhm_kernel = std::nullopt);
    void on_update(SnapshotCallback callback);  // must be registered before start()
    // Whether snapshots carry every sensor-tree input (HardwareSnapshot::sensor_inputs); off by default.
    void set_sensor_listing(bool on);
    void start();
    void stop();
    HardwareSnapshot get_snapshot() const;

    // One poll, without publishing it. Public so that tests drive polls one by one.
    HardwareSnapshot _poll_once();

    double interval_sec() const { return _interval_sec; }
    bool running() const;
    // Polls finished since start(), and a bounded wait for the n-th: how a
    // caller on a manual clock knows that a poll happened, without sleeping.
    std::uint64_t polls() const;
    bool wait_for_polls(std::uint64_t n, std::chrono::milliseconds limit) const;

private:
    struct Core;
    std::shared_ptr<Core> _core;
    double _interval_sec;
};

}  // namespace velmora::telemetry
