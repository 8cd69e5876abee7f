#pragma once
// The in-game overlay of the OpenGL preload: the same panel as the Vulkan
// overlay, drawn into the back buffer just before the real swap. Opt-in
// (probe_options().overlay). It draws only into the default framebuffer of
// the context current on the swapping thread, and only where that context is
// desktop OpenGL 3.0 or later with every entry point it needs; every piece of
// GL state it touches is saved before and restored after. Its GL objects are
// made on the first swap of each context and deleted when the context is
// destroyed; any failure turns it off for that context with one line on
// stderr, and the game goes on being presented and measured.
#include <cstdint>

#include "probe/probe_options.hpp"

namespace velmora::probe {

enum class GlWindowSystem { GLX, EGL };

// Whether the overlay is on for this process (decided once).
inline bool gl_overlay_enabled() noexcept { return probe_options().overlay; }

// Draws the panel for a swap of `drawable` (a GLX drawable, or an EGLSurface
// as an integer) on `display`, when it is the calling thread's current draw
// drawable. Never waits for Velmora, reads no file and allocates nothing
// after a context's first swap.
void gl_overlay_before_swap(GlWindowSystem ws, void* display, std::uintptr_t drawable) noexcept;

// Called before `context` is destroyed: its entry goes, and its GL objects
// with it when the context is current on this thread (else they go with the
// context's share group).
void gl_overlay_context_destroying(GlWindowSystem ws, void* context) noexcept;

}  // namespace velmora::probe
