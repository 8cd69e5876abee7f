#pragma once
// The live detectors and the offline analyser run over a whole session, as
// they would have run while it was played.
#include <string_view>
#include <vector>

#include "ai/fps_drop_detector.hpp"
#include "ai/hitch_detector.hpp"
#include "config/settings.hpp"
#include "session/session_file.hpp"

namespace velmora::session {

struct DetectorSettings {
    ai::FpsDropParams drop;
    ai::HitchParams hitch;
};
// The detectors' parameters from the settings the controller uses.
DetectorSettings detector_settings(const config::Settings& settings);

// A poll as the detectors see it. With every frame at hand, the frame time is
// the poll's slowest frame: the hitch detector looks for one long frame, and a
// poll's mean hides a 300 ms frame among 400 short ones.
telemetry::HardwareSnapshot detector_input(const telemetry::HardwareSnapshot& poll, bool per_frame);

// Every FPS drop and hitch of the session in time order, each with the
// offline analyser's diagnosis in `lang`. Cooldowns run on the session's own
// time, not on the clock of the machine reading it. A drop is placed at its
// poll; a hitch of a per-frame session at the end of its slowest frame.
std::vector<SessionEvent> detect_events(const Session& session, const DetectorSettings& settings,
                                        std::string_view lang);

}  // namespace velmora::session
