#pragma once
// Brief frame-time spike (a hitch): one frame far slower than the recent
// typical frame, even when the average frame rate barely moves.
#include <optional>

#include "ai/snapshot_ring.hpp"
#include "telemetry/snapshot.hpp"
#include "common/clock.hpp"

namespace velmora::ai {

struct HitchEvent {
    telemetry::HardwareSnapshot before;  // buffered sample nearest to lookback seconds earlier, else the spike itself
    telemetry::HardwareSnapshot during;  // copy of the snapshot with the spike
    double baseline_ft_ms = 0.0;         // ms, median frame time of the baseline window
    double spike_ft_ms = 0.0;            // ms, frame time of the spike snapshot
    double spike_ratio = 0.0;            // spike_ft_ms / baseline_ft_ms, 0.0 without a positive baseline
    double detected_at = 0.0;            // s since the epoch, timestamp of the spike
};

struct HitchParams {
    double history_sec = 12.0;         // s of snapshot timestamps kept
    double lookback_sec = 4.0;         // s before the spike where "before" is sought
    double baseline_window_sec = 3.0;  // s the baseline window reaches beyond lookback_sec
    double spike_ratio = 2.5;          // spike must be at least this multiple of the baseline
    double abs_spike_ms = 50.0;        // ms, spike must be at least this long
    double min_baseline_ft_ms = 4.0;   // ms; a faster baseline (above 250 FPS) disables the test
    double cooldown_sec = 45.0;        // s of wall-clock time between two events
    int min_samples = 3;               // frame times the baseline window needs
};

class HitchDetector {
public:
    static constexpr std::size_t BUFFER_SIZE = 64;

    explicit HitchDetector(HitchParams params = {}, const common::Clock& clock = common::system_clock());

    // Called once per snapshot in production order; only the UI thread calls it.
    std::optional<HitchEvent> push(const telemetry::HardwareSnapshot& snap);

    const HitchParams& params() const { return _params; }
    std::size_t buffered() const { return _buffer.size(); }

private:
    // Median of the positive frame times (ms) in [t0, t1]; absent below min_samples.
    std::optional<double> _median_ft_window(double t0, double t1) const;

    HitchParams _params;
    const common::Clock* _clock;
    SnapshotRing<BUFFER_SIZE> _buffer;
    double _last_event_wall = 0.0;  // s since the epoch, wall clock of the last event
};

}  // namespace velmora::ai
