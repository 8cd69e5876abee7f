#pragma once
// What the probe does in this game besides measuring: the overlay, its corner
// and the frame limiter. Decided once, when the game starts, from the launch
// options (environment) and, for whatever they leave open, the game's entry in
// Velmora's shared state. The launch options win.
#include <atomic>

#include "probe/hud_state.hpp"

namespace velmora::probe {

struct ProbeOptions {
    bool overlay = false;                    // draw the panel (VELMORA_OVERLAY=1)
    HudCorner corner = HudCorner::TOP_LEFT;  // VELMORA_OVERLAY_CORNER
    double fps_limit = 0.0;                  // frames per second; 0: no limiter (VELMORA_FPS_LIMIT)
};

// Pure: the three variables' values (nullptr when unset) and the game's entry
// (nullptr when none). Values that do not parse are ignored.
ProbeOptions resolve_probe_options(const char* overlay, const char* corner, const char* fps_limit,
                                   const HudGameEntry* game) noexcept;

namespace detail {
extern std::atomic<const ProbeOptions*> g_options;  // set once resolved
const ProbeOptions& resolve_process_options() noexcept;
}  // namespace detail

// This process's options, resolved on the first call (which may read the
// shared state once) and fixed afterwards. Call it first outside a present.
// Inline: once resolved, a present pays one load for it.
inline const ProbeOptions& probe_options() noexcept {
    if (const ProbeOptions* o = detail::g_options.load(std::memory_order_acquire)) return *o;
    return detail::resolve_process_options();
}

// The executable's bare name, as the frame ring and the game entries carry it.
const char* probe_process_name() noexcept;

}  // namespace velmora::probe
