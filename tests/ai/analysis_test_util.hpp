/*
 * Fills a snapshot's time, frame rate, frame time and validity flag and leaves the other fields as
 * constructed, so tests can list frames briefly.
 */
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

}  // namespace velmora::ai::test
