#pragma once
// Sustained FPS drop: the current frame rate against a short window a few
// seconds earlier.
#include <optional>

#include "ai/snapshot_ring.hpp"
#include "telemetry/snapshot.hpp"
#include "common/clock.hpp"

namespace velmora::ai {

struct FpsDropEvent {
    telemetry::HardwareSnapshot before;  // buffered sample nearest to lookback seconds earlier
    telemetry::HardwareSnapshot during;  // copy of the snapshot that triggered
    double baseline_fps = 0.0;           // FPS, baseline the test used
    double drop_pct = 0.0;               // %, (baseline - current) / baseline * 100
    double detected_at = 0.0;            // s since the epoch, timestamp of the trigger
};

struct FpsDropParams {
    double history_sec = 12.0;       // s of snapshot timestamps the buffer keeps
    double lookback_sec = 4.0;       // s before the current snapshot for "before" and the baseline
    double drop_ratio = 0.3;         // minimum drop as a fraction of the baseline
    double min_baseline_fps = 40.0;  // FPS, floor for the "before" sample and the baseline
    double cooldown_sec = 45.0;      // s of wall-clock time between two events
};

class FpsDropDetector {
public:
    static constexpr std::size_t BUFFER_SIZE = 64;

    explicit FpsDropDetector(FpsDropParams params = {}, const common::Clock& clock = common::system_clock());

    // Called once per snapshot in production order; only the UI thread calls it.
    std::optional<FpsDropEvent> push(const telemetry::HardwareSnapshot& snap);

    const FpsDropParams& params() const { return _params; }
    std::size_t buffered() const { return _buffer.size(); }

private:
    std::optional<double> _avg_fps_window(double t0, double t1) const;

    FpsDropParams _params;
    const common::Clock* _clock;
    SnapshotRing<BUFFER_SIZE> _buffer;
    double _last_event_wall = 0.0;  // s since the epoch, wall clock of the last event
};

}  // namespace velmora::ai
