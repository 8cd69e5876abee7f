#pragma once
// Snapshot builders for the analysis tests.
#include <optional>

#include "telemetry/snapshot.hpp"

namespace velmora::ai::test {

inline telemetry::HardwareSnapshot frame(double t, std::optional<double> fps, std::optional<double> ft = std::nullopt,
                                         bool fps_ok = true) {
    telemetry::HardwareSnapshot s;
    s.timestamp = t;
    s.fps = fps;
    s.frametime_ms = ft;
    s.fps_ok = fps_ok;
    return s;
}

// A before/during pair with every metric present and equal.
inline telemetry::HardwareSnapshot calm() {
    telemetry::HardwareSnapshot s;
    s.cpu_temp_c = 60.0;
    s.cpu_load_pct = 40.0;
    s.gpu_temp_c = 65.0;
    s.gpu_load_pct = 70.0;
    s.ram_usage_pct = 50.0;
    s.disk_read_mb_s = 5.0;
    s.disk_write_mb_s = 1.0;
    s.fps = 120.0;
    s.frametime_ms = 8.3;
    s.ping_ms = 20.0;
    s.packet_loss_pct = 0.0;
    return s;
}

}  // namespace velmora::ai::test
