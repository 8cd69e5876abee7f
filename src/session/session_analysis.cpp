#include "session/session_analysis.hpp"

#include <algorithm>
#include <cmath>

#include "ai/local_analysis.hpp"
#include "common/clock.hpp"

namespace velmora::session {
namespace {
// When the slowest frame of a poll ended: the poll's time less the frames
// shown after it (s since the epoch). Without frames, the poll's time.
double spike_end(const telemetry::HardwareSnapshot& poll, bool per_frame) {
    const auto& ft = poll.frame_times_ms;
    if (!per_frame || ft.empty()) return poll.timestamp;
    const auto slowest = std::max_element(ft.begin(), ft.end());
    double after_ms = 0;
    for (auto it = slowest + 1; it != ft.end(); ++it) after_ms += *it;
    return poll.timestamp - after_ms / 1000.0;
}

}  // namespace

DetectorSettings detector_settings(const config::Settings& c) {
    DetectorSettings s;
    s.drop.history_sec = c.fps_history_sec;
    s.drop.lookback_sec = c.fps_drop_lookback_sec;
    s.drop.drop_ratio = c.fps_drop_ratio;
    s.drop.min_baseline_fps = c.fps_drop_min_baseline;
    s.drop.cooldown_sec = c.fps_drop_cooldown_sec;
    s.hitch.history_sec = c.fps_history_sec;
    s.hitch.lookback_sec = c.hitch_lookback_sec;
    s.hitch.spike_ratio = c.hitch_spike_ratio;
    s.hitch.abs_spike_ms = c.hitch_abs_ms;
    s.hitch.cooldown_sec = c.hitch_cooldown_sec;
    return s;
}

telemetry::HardwareSnapshot detector_input(const telemetry::HardwareSnapshot& poll, bool per_frame) {
    telemetry::HardwareSnapshot s = poll;
    s.frame_times_ms.clear();
    if (per_frame && !poll.frame_times_ms.empty())
        s.frametime_ms = *std::max_element(poll.frame_times_ms.begin(), poll.frame_times_ms.end());
    return s;
}

std::vector<SessionEvent> detect_events(const Session& session, const DetectorSettings& settings,
                                        std::string_view lang) {
    common::ManualClock clock(0.0, 0.0);
    ai::FpsDropDetector drops(settings.drop, clock);
    ai::HitchDetector hitches(settings.hitch, clock);
    std::vector<SessionEvent> out;
    for (const auto& poll : session.polls) {
        const auto snap = detector_input(poll, session.header.per_frame);
        clock.set_wall(snap.timestamp);
        if (auto e = drops.push(snap)) {
            SessionEvent ev;
            ev.kind = "fps_drop";
            ev.at = e->detected_at;
            ev.before = e->baseline_fps;
            ev.during = e->during.fps.value_or(0.0);
            ev.pct = e->drop_pct;
            ev.top_processes = e->during.top_processes;
            ev.diagnosis = ai::local_fps_drop_analysis(*e, lang);
            out.push_back(std::move(ev));
        }
        if (auto e = hitches.push(snap)) {
            SessionEvent ev;
            ev.kind = "hitch";
            ev.at = spike_end(poll, session.header.per_frame);
            ev.before = e->baseline_ft_ms;
            ev.during = e->spike_ft_ms;
            ev.pct = e->spike_ratio * 100.0;
            ev.top_processes = e->during.top_processes;
            ev.diagnosis = ai::local_hitch_analysis(*e, lang);
            out.push_back(std::move(ev));
        }
    }
    return out;
}

}  // namespace velmora::session
