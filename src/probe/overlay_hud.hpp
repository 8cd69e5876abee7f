#pragma once
// Velmora's shared state as the overlays see it: read by a thread of the
// probe's own, so that no present ever touches a file, and handed to presents
// as the latest checked copy without waiting. Shared by the Vulkan and the
// OpenGL overlay.
#include <cstdint>

#include "probe/hud_state.hpp"
#include "probe/overlay_panel.hpp"

namespace velmora::probe {

struct HudSnapshot {
    bool valid = false;
    HudState state{};
};

// Starts the reading thread once (later calls return at once); without a
// thread the panel shows the frame figures only.
void start_hud_reader() noexcept;

// Copies the latest state into `out`, or leaves `out` as it is while the
// thread is replacing it. Never waits.
void latest_hud(HudSnapshot& out) noexcept;

// What a present at `now_ns` (CLOCK_MONOTONIC) makes of a snapshot.
struct HudView {
    bool hidden = false;   // the user hid the overlay in Velmora's window or tray
    bool light = false;    // Velmora shows its light palette
    PanelSensors sensors;  // only while the state is fresh
};
HudView hud_view(const HudSnapshot& snapshot, std::uint64_t now_ns) noexcept;

}  // namespace velmora::probe
