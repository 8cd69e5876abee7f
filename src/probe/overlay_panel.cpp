#include "probe/overlay_panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "probe/overlay_font.hpp"

namespace velmora::probe {
namespace {

constexpr double BIN_MIN_MS = 0.1;
constexpr double BIN_MAX_MS = 2000.0;
const double BIN_LOG_STEP = std::log(BIN_MAX_MS / BIN_MIN_MS) / LOW_BINS;

}  // namespace

int FrameStats::bin_of(double ms) noexcept {
    if (!(ms > BIN_MIN_MS)) return 0;
    const int b = static_cast<int>(std::log(ms / BIN_MIN_MS) / BIN_LOG_STEP);
    return std::clamp(b, 0, LOW_BINS - 1);
}

double FrameStats::bin_ms(int bin) noexcept { return BIN_MIN_MS * std::exp((bin + 0.5) * BIN_LOG_STEP); }

void FrameStats::advance_low_second(std::uint64_t second) noexcept {
    if (second <= _second) return;
    // Seconds with no present (a pause) empty their histograms as well.
    const std::uint64_t steps = std::min<std::uint64_t>(second - _second, LOW_SECONDS);
    for (std::uint64_t i = 1; i <= steps; ++i) {
        std::uint32_t* h = _per_second[(_second + i) % LOW_SECONDS];
        for (int b = 0; b < LOW_BINS; ++b) {
            _total[b] -= h[b];
            _total_frames -= h[b];
            h[b] = 0;
        }
    }
    _second = second;
}

void FrameStats::advance_graph(std::uint64_t bucket) noexcept {
    if (bucket <= _bucket) return;
    const std::uint64_t steps = std::min<std::uint64_t>(bucket - _bucket, GRAPH_COLUMNS);
    for (std::uint64_t i = 1; i <= steps; ++i) _graph[(_bucket + i) % GRAPH_COLUMNS] = 0;
    _bucket = bucket;
}

void FrameStats::refresh_low() noexcept {
    _figures.has_low = _total_frames >= LOW_MIN_FRAMES;
    if (!_figures.has_low) return;
    // The frame time at index n − max(1, n/100) of the sorted frame times.
    const std::uint64_t from_top = std::max<std::uint64_t>(1, _total_frames / 100);
    std::uint64_t seen = 0;
    for (int b = LOW_BINS - 1; b >= 0; --b) {
        seen += _total[b];
        if (seen >= from_top) {
            _figures.low_1pct_fps = 1000.0 / bin_ms(b);
            return;
        }
    }
}

void FrameStats::add_present(std::uint64_t t_ns) noexcept {
    if (_last_ns == 0 || t_ns <= _last_ns) {
        if (_last_ns == 0) {
            _window_start_ns = t_ns;
            _second = t_ns / 1'000'000'000ull;
            _bucket = t_ns / GRAPH_BUCKET_NS;
        }
        _last_ns = std::max(_last_ns, t_ns);
        return;
    }
    const double ms = static_cast<double>(t_ns - _last_ns) / 1e6;
    _last_ns = t_ns;

    advance_low_second(t_ns / 1'000'000'000ull);
    const int b = bin_of(ms);
    ++_per_second[_second % LOW_SECONDS][b];
    ++_total[b];
    ++_total_frames;

    advance_graph(t_ns / GRAPH_BUCKET_NS);
    float& column = _graph[_bucket % GRAPH_COLUMNS];
    column = std::max(column, static_cast<float>(ms));

    ++_window_frames;
    _window_sum_ms += ms;
    if (t_ns - _window_start_ns >= FIGURES_WINDOW_NS) {
        _figures.has_rate = true;
        _figures.fps = _window_frames * 1e9 / static_cast<double>(t_ns - _window_start_ns);
        _figures.frame_ms = _window_sum_ms / _window_frames;
        _window_frames = 0;
        _window_sum_ms = 0;
        _window_start_ns = t_ns;
        refresh_low();
    }
    for (int i = 0; i < GRAPH_COLUMNS; ++i)
        _figures.graph_ms[i] = _graph[(_bucket + 1 + static_cast<std::uint64_t>(i)) % GRAPH_COLUMNS];
}

namespace {

// Velmora's palettes (dark, light), as RGBA bytes with R lowest.
constexpr std::uint32_t rgb(std::uint32_t hex, std::uint32_t alpha = 255) {
    return ((hex >> 16) & 0xff) | (hex & 0xff00) | ((hex & 0xff) << 16) | (alpha << 24);
}
struct Colours {
    std::uint32_t card, border, text, text_dim, accent, warning, critical, value;
};
constexpr Colours DARK = {rgb(0x1a1a1a, 224), rgb(0x2e2e2e), rgb(0xe8e8e8), rgb(0x8a8a8a),
                          rgb(0xf5a623),      rgb(0xff8c00), rgb(0xff4444), rgb(0xffffff)};
constexpr Colours LIGHT = {rgb(0xffffff, 232), rgb(0xe2e8f0), rgb(0x111827), rgb(0x6b7280),
                           rgb(0xd97706),      rgb(0xea580c), rgb(0xdc2626), rgb(0x0f172a)};

constexpr float PAD = 5;                               // font pixels around the content
constexpr float LINE = 10;                             // font pixels from one text line to the next
constexpr float GRAPH_H = 24;                          // font pixels
constexpr float PANEL_W = 2 * PAD + 18 * FONT_CELL_W;  // the longest line: 18 characters

class Writer {
public:
    explicit Writer(Panel& p) : _p(p) { _p.vertex_count = 0; }

    void quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, std::uint32_t c) {
        if (_p.vertex_count + 6 > PANEL_MAX_VERTICES) return;
        OverlayVertex* v = _p.vertices + _p.vertex_count;
        v[0] = {x0, y0, u0, v0, c};
        v[1] = {x1, y0, u1, v0, c};
        v[2] = {x0, y1, u0, v1, c};
        v[3] = {x1, y0, u1, v0, c};
        v[4] = {x1, y1, u1, v1, c};
        v[5] = {x0, y1, u0, v1, c};
        _p.vertex_count += 6;
    }
    void solid(float x0, float y0, float x1, float y1, std::uint32_t c) {
        float u = 0, v = 0;
        cell(FONT_SOLID, u, v);
        const float cu = u + 0.5f * FONT_CELL_W / FONT_ATLAS_W, cv = v + 0.5f * FONT_CELL_H / FONT_ATLAS_H;
        quad(x0, y0, x1, y1, cu, cv, cu, cv, c);
    }
    // Writes `s` from (x, y); returns the x after it.
    float text(float x, float y, const char* s, std::uint32_t c) {
        for (; *s; ++s, x += FONT_CELL_W) {
            if (*s == ' ' || !font_has_glyph(*s)) continue;
            float u = 0, v = 0;
            cell(*s, u, v);
            quad(x, y, x + FONT_CELL_W, y + FONT_CELL_H, u, v, u + float(FONT_CELL_W) / FONT_ATLAS_W,
                 v + float(FONT_CELL_H) / FONT_ATLAS_H, c);
        }
        return x;
    }

private:
    static void cell(char c, float& u, float& v) {
        const int i = static_cast<unsigned char>(c) - 32;
        u = float((i % FONT_COLUMNS) * FONT_CELL_W) / FONT_ATLAS_W;
        v = float((i / FONT_COLUMNS) * FONT_CELL_H) / FONT_ATLAS_H;
    }
    Panel& _p;
};

std::uint32_t temp_colour(const Colours& k, float c) { return c >= 95 ? k.critical : c >= 85 ? k.warning : k.value; }

// The graph's top: the longest frame time shown, rounded up to a readable step.
float graph_scale_ms(const float* ms) {
    float top = 0;
    for (int i = 0; i < GRAPH_COLUMNS; ++i) top = std::max(top, ms[i]);
    static const float steps[] = {5, 10, 20, 25, 40, 50, 100, 200, 250, 500, 1000, 2000};
    for (float s : steps)
        if (top * 1.1f <= s) return s;
    return 2000;
}

}  // namespace

void build_panel(const PanelFigures& f, const PanelSensors& s, bool light, Panel& out) noexcept {
    const Colours& k = light ? LIGHT : DARK;
    Writer w(out);
    const bool cpu = s.flags & (HUD_FLAG_CPU_TEMP | HUD_FLAG_CPU_LOAD);
    const bool gpu = s.flags & (HUD_FLAG_GPU_TEMP | HUD_FLAG_GPU_LOAD);
    const int lines = 2 + (cpu ? 1 : 0) + (gpu ? 1 : 0);
    out.width = PANEL_W;
    out.height = 2 * PAD + lines * LINE + 2 + GRAPH_H + 3 + FONT_CELL_H;
    w.solid(0, 0, out.width, out.height, k.card);
    w.solid(0, 0, out.width, 1, k.accent);  // the accent edge Velmora's cards carry

    char buf[32];
    float y = PAD;
    float x = PAD;
    if (f.has_rate)
        std::snprintf(buf, sizeof buf, "%4.0f", std::min(f.fps, 9999.0));
    else
        std::snprintf(buf, sizeof buf, "   -");
    x = w.text(x, y, buf, k.value);
    x = w.text(x, y, " FPS", k.accent);
    if (f.has_rate)
        std::snprintf(buf, sizeof buf, "%7.1f", std::min(f.frame_ms, 99999.0));
    else
        std::snprintf(buf, sizeof buf, "      -");
    x = w.text(x, y, buf, k.value);
    w.text(x, y, " ms", k.text_dim);

    y += LINE;
    x = w.text(PAD, y, "1% LOW", k.text_dim);
    if (f.has_low)
        std::snprintf(buf, sizeof buf, "%6.0f", std::min(f.low_1pct_fps, 9999.0));
    else
        std::snprintf(buf, sizeof buf, "     -");
    x = w.text(x, y, buf, k.value);
    w.text(x, y, " FPS", k.text_dim);

    auto sensor_line = [&](const char* label, std::uint32_t temp_flag, float temp, std::uint32_t load_flag,
                           float load) {
        y += LINE;
        float lx = w.text(PAD, y, label, k.text_dim);
        if (s.flags & temp_flag) {
            std::snprintf(buf, sizeof buf, "%5.0f", static_cast<double>(temp));
            lx = w.text(lx, y, buf, temp_colour(k, temp));
            lx = w.text(lx, y, "`C", k.text_dim);
        } else {
            lx += 7 * FONT_CELL_W;
        }
        if (s.flags & load_flag) {
            std::snprintf(buf, sizeof buf, "%5.0f", static_cast<double>(load));
            lx = w.text(lx, y, buf, k.value);
            w.text(lx, y, "%", k.text_dim);
        }
    };
    if (cpu) sensor_line("CPU", HUD_FLAG_CPU_TEMP, s.cpu_temp_c, HUD_FLAG_CPU_LOAD, s.cpu_load_pct);
    if (gpu) sensor_line("GPU", HUD_FLAG_GPU_TEMP, s.gpu_temp_c, HUD_FLAG_GPU_LOAD, s.gpu_load_pct);

    // The frame-time graph: one column per bucket, scale following the data.
    const float gx = PAD, gy = y + LINE + 2, gw = out.width - 2 * PAD;
    w.solid(gx, gy + GRAPH_H, gx + gw, gy + GRAPH_H + 1, k.border);
    const float top = graph_scale_ms(f.graph_ms);
    const float col_w = gw / GRAPH_COLUMNS;
    for (int i = 0; i < GRAPH_COLUMNS; ++i) {
        if (f.graph_ms[i] <= 0) continue;
        const float h = std::max(0.5f, std::min(1.0f, f.graph_ms[i] / top) * GRAPH_H);
        w.solid(gx + i * col_w, gy + GRAPH_H - h, gx + (i + 1) * col_w, gy + GRAPH_H, k.accent);
    }
    std::snprintf(buf, sizeof buf, "%.0f ms", static_cast<double>(top));
    w.text(gx, gy + GRAPH_H + 3, buf, k.text_dim);
    w.text(gx + gw - 2 * FONT_CELL_W, gy + GRAPH_H + 3, "4s", k.text_dim);
}

void panel_origin(HudCorner corner, float w, float h, float pw, float ph, float& x, float& y) noexcept {
    const float margin = 16;
    const bool right = corner == HudCorner::TOP_RIGHT || corner == HudCorner::BOTTOM_RIGHT;
    const bool bottom = corner == HudCorner::BOTTOM_LEFT || corner == HudCorner::BOTTOM_RIGHT;
    x = right ? std::max(0.0f, w - pw - margin) : std::min(margin, std::max(0.0f, w - pw));
    y = bottom ? std::max(0.0f, h - ph - margin) : std::min(margin, std::max(0.0f, h - ph));
}

float panel_scale(std::uint32_t h) noexcept { return h < 480 ? 1.0f : h <= 1440 ? 2.0f : 3.0f; }

}  // namespace velmora::probe
