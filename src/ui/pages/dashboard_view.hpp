#pragma once
// What the dashboard shows for one snapshot, worked out without any widget:
// every ring's value, caption and colour, every card's lines and colours, the
// status line and which RTSS aids are visible. The panel only copies this onto
// its widgets, and only where something changed.
#include <array>
#include <optional>
#include <string>

#include "telemetry/snapshot.hpp"
#include "ui/theme.hpp"

namespace velmora::ui {

enum class Ring { CPU_TEMP, CPU_LOAD, RAM, GPU_TEMP, GPU_LOAD, VRAM, DISK, PING, SOC_TEMP, IGPU_TEMP, COUNT };
enum class Card { FPS, FRAMETIME, LOWS, PACKET_LOSS, NETWORK, GAME, BG_CPU, COUNT };

inline constexpr std::size_t RING_COUNT = static_cast<std::size_t>(Ring::COUNT);
inline constexpr std::size_t CARD_COUNT = static_cast<std::size_t>(Card::COUNT);

// One ring, as RingGauge::set_value takes it, plus its caption and visibility.
struct RingView {
    std::string title;
    std::optional<double> value;  // shown clamped to [0, max_value]
    std::string suffix;
    double max_value = 100.0;
    std::string color;                         // "#rrggbb"
    std::optional<std::string> text_override;  // replaces the number text
    bool visible = true;
    std::string tooltip;  // empty: none
    bool operator==(const RingView&) const = default;
};

// One card, as MetricCard::set_values takes it. Empty colours mean the
// card's own defaults (metric_value for the value, warning/text_dim for the note).
struct CardView {
    std::string main;
    std::string sub;
    std::string color;
    std::string border_color;
    std::string low_text;
    std::string low_color;
    std::string tooltip;  // empty: none
    bool operator==(const CardView&) const = default;
};

struct DashboardView {
    std::array<RingView, RING_COUNT> rings;
    std::array<CardView, CARD_COUNT> cards;
    std::string status_text;
    std::string dot_color;
    bool show_rtss_button = false;
    bool show_rtss_help = false;
    // Linux: how to start a game with Velmora's frame probe, in place of the RTSS aids.
    bool show_probe_help = false;

    const RingView& ring(Ring r) const { return rings[static_cast<std::size_t>(r)]; }
    const CardView& card(Card c) const { return cards[static_cast<std::size_t>(c)]; }
};

// Temperatures in °C, frame time in ms.
struct DashboardThresholds {
    double cpu_warn = 85.0;
    double cpu_crit = 95.0;
    double gpu_warn = 85.0;
    double gpu_crit = 95.0;
    double ft_warn = 33.0;
};

// The lowest FPS, the highest frame time (ms) and the highest packet loss (%)
// of the current game; forgotten whenever the game key ("<pid>:<name>") changes.
struct GameExtremes {
    std::string game_key;
    std::optional<double> min_fps;
    std::optional<double> max_frametime_ms;
    std::optional<double> max_loss_pct;
};

// What the panel remembers between snapshots.
struct DashboardState {
    GameExtremes extremes;
    // The CPU temperature caption's source ("acpi", "lhm" or empty), kept
    // while a snapshot gives no reason to change it.
    std::string cpu_caption_source;
};

// Where the frames can come from: RTSS and PresentMon on Windows, Velmora's
// frame probe on Linux. The RTSS aids exist only on Windows, the probe's
// help only elsewhere.
struct DashboardPlatform {
    bool windows = true;
    bool rtss_installed = false;  // asked by the caller for every snapshot (Windows only)
};

// Renders `snap` by the dashboard's rules and updates `state`. Values that
// are not finite numbers count as absent, and so do negative FPS, lows, frame
// times, pings, losses, throughputs and link speeds, which no source can
// measure.
DashboardView compute_dashboard_view(const telemetry::HardwareSnapshot& snap, const DashboardThresholds& th,
                                     const ThemePalette& palette, const std::string& lang, DashboardState& state,
                                     const DashboardPlatform& platform);
// The lows card's tooltip: the per-frame lows of the last 60 s and of the
// session, percentile and average-of-the-slowest figures; empty when the
// snapshot carries no per-frame lows.
std::string exact_lows_tooltip(const telemetry::HardwareSnapshot& snap, const std::string& lang);
// The CPU temperature caption for a remembered source.
std::string cpu_temp_caption(const std::string& lang, const std::string& source);

// Ping (ms) to a severity from 0 to 1: 100 ms and above 0.85 rising to 1 at
// 130 ms, 60–100 ms 0.55 to 0.85, below 60 ms 0.1 to 0.55; absent 0.
double ping_severity(std::optional<double> ping_ms);
// "—" for absent, 0 or negative; "867 Mbps" from 10 up; "6.5 Mbps" below 10.
std::string format_mbps(std::optional<double> mbps, const std::string& lang);

}  // namespace velmora::ui
