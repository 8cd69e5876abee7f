#pragma once
// The game side of a frame ring: one per process, created on the first
// present. Every failure disables it for the process; nothing here may block,
// allocate or make a system call per frame beyond reading the clock.
#include "probe/frame_ring.hpp"

namespace velmora::probe {

// Records one present made through `api`. Thread-safe; a present that races
// another one on a second thread is dropped rather than waited for.
void stamp_present(FrameApi api) noexcept;

}  // namespace velmora::probe
