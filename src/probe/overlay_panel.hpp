#pragma once
// What the overlay shows, apart from any graphics API: the frame figures it
// keeps from the presents it sees, and the panel built from them as coloured,
// textured quads in font pixels. Fixed-size storage only: nothing here
// allocates after construction.
#include <cstddef>
#include <cstdint>

#include "probe/hud_state.hpp"

namespace velmora::probe {

inline constexpr int GRAPH_COLUMNS = 100;                           // one column per bucket
inline constexpr std::uint64_t GRAPH_BUCKET_NS = 40'000'000ull;     // 40 ms a column: 4 s of graph
inline constexpr std::uint64_t FIGURES_WINDOW_NS = 500'000'000ull;  // FPS and frame time refresh, ns
inline constexpr int LOW_SECONDS = 60;                              // span of the 1 % low, s
inline constexpr int LOW_BINS = 256;                                // log-spaced frame-time bins
inline constexpr int LOW_MIN_FRAMES = 20;                           // fewer frames: no 1 % low

// The figures the panel shows.
struct PanelFigures {
    bool has_rate = false;
    double fps = 0;       // frames per second over the last refresh window
    double frame_ms = 0;  // mean frame time over the same window, ms
    bool has_low = false;
    double low_1pct_fps = 0;             // frame rate of the 99th-percentile frame time over 60 s, FPS
    float graph_ms[GRAPH_COLUMNS] = {};  // longest frame time per column, oldest first, ms; 0: none
};

class FrameStats {
public:
    // One present at `t_ns` (CLOCK_MONOTONIC).
    void add_present(std::uint64_t t_ns) noexcept;
    // The figures as of the last present.
    const PanelFigures& figures() const noexcept { return _figures; }

    // The frame-time bin of `ms` and the frame time a bin stands for (its
    // geometric middle, ms); bins are 4 % wide from 0.1 ms to 2 s.
    static int bin_of(double ms) noexcept;
    static double bin_ms(int bin) noexcept;

private:
    void advance_low_second(std::uint64_t second) noexcept;
    void advance_graph(std::uint64_t bucket) noexcept;
    void refresh_low() noexcept;

    std::uint64_t _last_ns = 0;
    std::uint64_t _window_start_ns = 0;
    std::uint32_t _window_frames = 0;
    double _window_sum_ms = 0;
    // Frame-time histogram per second over the last LOW_SECONDS, and their sum.
    std::uint32_t _per_second[LOW_SECONDS][LOW_BINS] = {};
    std::uint64_t _total[LOW_BINS] = {};
    std::uint64_t _total_frames = 0;
    std::uint64_t _second = 0;  // the second the newest histogram belongs to
    float _graph[GRAPH_COLUMNS] = {};
    std::uint64_t _bucket = 0;  // the bucket the newest column belongs to
    PanelFigures _figures;
};

// One vertex of the panel: position in font pixels from the panel's top-left
// corner, atlas coordinates, colour as RGBA bytes (sRGB, R first in memory).
struct OverlayVertex {
    float x, y;
    float u, v;
    std::uint32_t rgba;
};
static_assert(sizeof(OverlayVertex) == 20);

inline constexpr std::size_t PANEL_MAX_QUADS = 512;
inline constexpr std::size_t PANEL_MAX_VERTICES = PANEL_MAX_QUADS * 6;

// The sensor figures the panel may add: a checked copy of the shared state,
// or none.
struct PanelSensors {
    std::uint32_t flags = 0;  // HUD_FLAG_* of the readings present
    float cpu_temp_c = 0, cpu_load_pct = 0, gpu_temp_c = 0, gpu_load_pct = 0;
};

struct Panel {
    OverlayVertex vertices[PANEL_MAX_VERTICES];
    std::uint32_t vertex_count = 0;
    float width = 0, height = 0;  // font pixels
};

// Builds the panel for `figures` and `sensors` in Velmora's dark or light palette.
void build_panel(const PanelFigures& figures, const PanelSensors& sensors, bool light, Panel& out) noexcept;

// The panel's top-left corner in an image of `w` × `h` pixels, for a panel of
// `pw` × `ph` image pixels, kept inside the image where it fits.
void panel_origin(HudCorner corner, float w, float h, float pw, float ph, float& x, float& y) noexcept;

// Image pixels per font pixel for an image `h` pixels high.
float panel_scale(std::uint32_t h) noexcept;

}  // namespace velmora::probe
