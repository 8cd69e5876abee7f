#pragma once
// The game side of a frame ring: one per process, created on the first
// present as a sealed memfd and announced in /dev/shm (see frame_ring.hpp).
// Every failure disables it for the process; nothing here may block, allocate
// or make a system call per frame beyond reading the clock, and nothing in the
// game maps a file another program could cut short.
#include "probe/frame_ring.hpp"

namespace velmora::probe {

// Records one present made through `api`. Thread-safe; a present that races
// another one on a second thread is dropped rather than waited for.
void stamp_present(FrameApi api) noexcept;

}  // namespace velmora::probe
