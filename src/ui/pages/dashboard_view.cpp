#include "ui/pages/dashboard_view.hpp"

#include <algorithm>
#include <cmath>

#include "network/network_link.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"

namespace velmora::ui {
namespace {

using telemetry::ConnectionStatus;
using telemetry::FpsSource;
using telemetry::HardwareSnapshot;

// A finite number, else absent.
std::optional<double> finite(const std::optional<double>& v) { return common::finite_or_absent(v); }
// A finite number that is not negative, else absent (rates, times, counts).
std::optional<double> non_negative(const std::optional<double>& v) {
    auto f = finite(v);
    return (f && *f >= 0.0) ? f : std::nullopt;
}

// Text from outside (process names, SSIDs) on one line: no control
// characters, valid UTF-8, and not so long that it could stall a label.
std::string one_line(std::string_view raw) {
    constexpr std::size_t MAX_BYTES = 512;
    std::string s = common::repair_utf8(raw.substr(0, std::min(raw.size(), MAX_BYTES * 2)));
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    if (s.size() > MAX_BYTES) {
        std::size_t cut = MAX_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
        s = s.substr(0, cut) + "…";
    }
    return s;
}

class Texts {
public:
    explicit Texts(const std::string& lang) : lang_(lang) {}
    std::string operator()(std::string_view key) const { return i18n::t(lang_, key); }
    const std::string& lang() const { return lang_; }

private:
    const std::string& lang_;
};

RingView temp_ring(const Texts& tr, const ThemePalette& p, std::string_view title_key,
                   const std::optional<double>& temp, double warn, double crit) {
    RingView r;
    r.title = tr(title_key);
    r.value = finite(temp);
    r.suffix = tr("celsius");
    r.color = severity_color(temp_severity(r.value, warn, crit), p);
    return r;
}

RingView load_ring(const Texts& tr, const ThemePalette& p, std::string_view title_key,
                   const std::optional<double>& pct) {
    RingView r;
    r.title = tr(title_key);
    r.value = finite(pct);
    r.suffix = tr("percent");
    r.color = severity_color(load_severity(r.value), p);
    return r;
}

std::string band_label(const Texts& tr, std::optional<double> band) {
    if (!band) return {};
    if (*band < 4.0) return tr("net_band_24");
    if (*band >= 5.9) return tr("net_band_6");
    if (*band >= 5.7) return tr("net_band_58");
    return tr("net_band_5");
}

CardView network_card(const Texts& tr, const ThemePalette& p, const HardwareSnapshot& s) {
    const auto link = non_negative(s.net_link_speed_mbps);
    const auto theo = non_negative(s.net_theoretical_max_mbps);
    const auto band = non_negative(s.net_wifi_band_ghz);
    const std::string level = network::online_game_readiness(s.net_connection_type, s.net_connected, link, theo, band,
                                                             non_negative(s.ping_ms), non_negative(s.packet_loss_pct));
    CardView c;
    std::string verdict;
    if (level == "ok") {
        c.color = p.success;
        verdict = tr("net_ok_online");
    } else if (level == "warn") {
        c.color = p.warning;
        verdict = tr("net_warn_online");
    } else {
        c.color = p.critical;
        verdict = tr("net_bad_online");
    }
    c.border_color = c.color;

    const bool wifi = s.net_connection_type == "wifi";
    const bool ethernet = s.net_connection_type == "ethernet";
    if (!s.net_connected || (!wifi && !ethernet)) {
        c.main = "⚠ " + tr("net_disconnected");
        c.sub = tr("net_bad_online");
        return c;
    }
    auto nonzero = [](const std::optional<double>& v) { return v && *v != 0.0; };
    std::optional<double> speed;
    std::string speed_label;
    std::vector<std::string> parts;
    if (wifi) {
        const bool use_theo = nonzero(theo);
        speed = use_theo ? theo : link;
        speed_label = use_theo ? tr("net_theoretical") : tr("net_link");
        c.main = "📶 " + format_mbps(speed, tr.lang());
        parts.push_back(tr("net_wifi"));
    } else {
        speed = link;
        speed_label = tr("net_link");
        c.main = "🔌 " + format_mbps(speed, tr.lang());
        parts.push_back(tr("net_ethernet"));
    }
    if (auto b = band_label(tr, band); !b.empty()) parts.push_back(b);
    if (auto std_text = one_line(s.net_wifi_standard); !common::trim(std_text).empty()) parts.push_back(std_text);
    parts.push_back(speed_label);
    if (wifi && nonzero(link) && nonzero(theo)) parts.push_back(tr("net_link") + " " + format_mbps(link, tr.lang()));
    if (auto ssid = one_line(s.net_ssid); !common::trim(ssid).empty()) parts.push_back(ssid);
    parts.push_back(verdict);
    c.sub = common::join(parts, " · ");
    return c;
}

std::string status_key(ConnectionStatus st, bool windows) {
    // Without RTSS (Linux) the two frame-less states point to the probe instead.
    if (!windows && st == ConnectionStatus::FPS_OFFLINE) return "status_fps_offline_probe";
    if (!windows && st == ConnectionStatus::NO_GAME) return "status_no_game_probe";
    switch (st) {
        case ConnectionStatus::CONNECTED:
            return "status_connected";
        case ConnectionStatus::NEED_ADMIN:
            return "status_need_admin";
        case ConnectionStatus::SENSORS_OFFLINE:
            return "status_sensors_offline";
        case ConnectionStatus::FPS_OFFLINE:
            return "status_fps_offline";
        case ConnectionStatus::NO_GAME:
            return "status_no_game";
        case ConnectionStatus::PARTIAL:
            return "status_partial";
    }
    return "status_sensors_offline";
}

std::string status_color(ConnectionStatus st, const ThemePalette& p) {
    switch (st) {
        case ConnectionStatus::CONNECTED:
            return p.success;
        case ConnectionStatus::NEED_ADMIN:
        case ConnectionStatus::SENSORS_OFFLINE:
            return p.critical;
        case ConnectionStatus::FPS_OFFLINE:
        case ConnectionStatus::NO_GAME:
        case ConnectionStatus::PARTIAL:
            return p.warning;
    }
    return p.critical;
}

// The CPU temperature ring, with the source in its caption; updates the remembered source.
RingView cpu_temp_ring(const Texts& tr, const ThemePalette& p, const HardwareSnapshot& s, const DashboardThresholds& th,
                       DashboardState& state, bool windows) {
    const auto cpu_temp = finite(s.cpu_temp_c);
    RingView cpu = temp_ring(tr, p, "cpu_temp", cpu_temp, th.cpu_warn, th.cpu_crit);
    if (!cpu_temp && s.cpu_temp_needs_admin) {
        cpu.text_override = tr("cpu_temp_admin");  // the caption stays as it was
    } else if (!cpu_temp && s.cpu_temp_needs_kernel) {
        cpu.text_override = tr("cpu_temp_kernel");
        state.cpu_caption_source.clear();
    } else {
        const bool named = s.cpu_temp_source == "acpi" || s.cpu_temp_source == "lhm";
        state.cpu_caption_source = named ? s.cpu_temp_source : std::string();
        // Off Windows the collector's sensor tree is the kernel's hwmon, not the library.
        if (state.cpu_caption_source == "lhm" && !windows) state.cpu_caption_source = "hwmon";
    }
    cpu.title = cpu_temp_caption(tr.lang(), state.cpu_caption_source);
    return cpu;
}

// A temperature ring that is shown only while measured (SoC, iGPU).
RingView optional_temp_ring(const Texts& tr, const ThemePalette& p, std::string_view title_key,
                            const std::optional<double>& temp, double warn, double crit) {
    RingView r = temp_ring(tr, p, title_key, temp, warn, crit);
    r.visible = r.value.has_value();
    return r;
}

// VRAM as a share of the card's memory (%); the text is not clamped.
RingView vram_ring(const Texts& tr, const ThemePalette& p, const HardwareSnapshot& s) {
    RingView r;
    r.title = tr("vram");
    const auto used = non_negative(s.vram_used_mb);
    const auto total = finite(s.vram_total_mb);
    std::optional<double> share;
    if (used && total && *total > 0.0) share = finite(100.0 * *used / *total);
    if (share) {
        r.value = share;
        r.text_override = common::fixed(*share, 0) + tr("percent");
    }
    r.color = severity_color(load_severity(share), p);
    return r;
}

// Disk: read + write in MB/s; 200 MB/s fills the ring, 120 MB/s is red.
RingView disk_ring(const Texts& tr, const ThemePalette& p, const HardwareSnapshot& s) {
    RingView r;
    const auto rd = non_negative(s.disk_read_mb_s);
    const auto wr = non_negative(s.disk_write_mb_s);
    if (rd || wr) {
        const double sum = rd.value_or(0.0) + wr.value_or(0.0);
        if (std::isfinite(sum)) {
            r.value = std::min(100.0, sum / 200.0 * 100.0);
            r.text_override = common::fixed(sum, 0);
            r.color = severity_color(std::min(1.0, sum / 120.0), p);
            r.title = tr("disk_io") + " MB/s";
        }
    }
    if (!r.value) {
        r.title = tr("disk_io");
        r.color = severity_color(0.0, p);
    }
    return r;
}

// Ping (ms): 150 ms fills the ring.
RingView ping_ring(const Texts& tr, const ThemePalette& p, const HardwareSnapshot& s) {
    RingView r;
    r.title = tr("ping");
    const auto ping = non_negative(s.ping_ms);
    if (ping) {
        r.value = std::min(100.0, *ping / 150.0 * 100.0);
        r.text_override = common::fixed(*ping, 0);
    }
    r.color = severity_color(ping_severity(ping), p);
    return r;
}

void fill_rings(DashboardView& v, const Texts& tr, const ThemePalette& p, const HardwareSnapshot& s,
                const DashboardThresholds& th, DashboardState& state, bool windows) {
    auto ring = [&v](Ring r) -> RingView& { return v.rings[static_cast<std::size_t>(r)]; };
    ring(Ring::CPU_TEMP) = cpu_temp_ring(tr, p, s, th, state, windows);
    ring(Ring::SOC_TEMP) = optional_temp_ring(tr, p, "cpu_soc", s.cpu_soc_temp_c, th.cpu_warn, th.cpu_crit);
    ring(Ring::IGPU_TEMP) = optional_temp_ring(tr, p, "igpu_temp", s.igpu_temp_c, th.gpu_warn, th.gpu_crit);
    ring(Ring::CPU_LOAD) = load_ring(tr, p, "cpu_load", s.cpu_load_pct);
    ring(Ring::RAM) = load_ring(tr, p, "ram_usage", s.ram_usage_pct);
    ring(Ring::GPU_TEMP) = temp_ring(tr, p, "gpu_temp", s.gpu_temp_c, th.gpu_warn, th.gpu_crit);
    ring(Ring::GPU_LOAD) = load_ring(tr, p, "gpu_load", s.gpu_load_pct);
    if (s.gpu_asleep) {
        // Not a missing sensor: the GPU sleeps and is not woken just to be read.
        for (Ring r : {Ring::GPU_TEMP, Ring::GPU_LOAD}) {
            ring(r).text_override = tr("gpu_asleep");
            ring(r).tooltip = tr("gpu_asleep_tip");
        }
    }
    ring(Ring::VRAM) = vram_ring(tr, p, s);
    ring(Ring::DISK) = disk_ring(tr, p, s);
    ring(Ring::PING) = ping_ring(tr, p, s);
}

// The readings the cards share, each absent where no source can measure it.
struct FrameReadings {
    std::optional<double> fps;
    std::optional<double> frametime_ms;
    std::optional<double> loss_pct;
};

CardView fps_card(const Texts& tr, const HardwareSnapshot& s, const FrameReadings& r) {
    CardView c;
    c.main = r.fps ? common::fixed(*r.fps, 1) : tr("not_available");
    if (s.fps_source == FpsSource::RTSS) c.sub = tr("fps_source_rtss");
    if (s.fps_source == FpsSource::PRESENTMON) c.sub = tr("fps_source_presentmon");
    if (s.fps_source == FpsSource::FRAME_PROBE) c.sub = tr("fps_source_probe");
    return c;
}

// Frame time: the warning threshold itself is 0.75, 4/3 of it full red.
CardView frametime_card(const Texts& tr, const ThemePalette& p, const FrameReadings& r, double ft_warn_ms) {
    CardView c;
    const auto& ft = r.frametime_ms;
    c.main = ft ? common::fixed(*ft, 2) + " " + tr("ms") : tr("not_available");
    const double severity = ft ? std::min(1.0, std::max(0.05, *ft / std::max(ft_warn_ms, 1.0) * 0.75)) : 0.15;
    c.color = severity_color(severity, p);
    return c;
}

// Keeps the extremes of the current game, forgetting them when the game changes.
void track_extremes(GameExtremes& ex, const HardwareSnapshot& s, const FrameReadings& r) {
    const std::string key = std::to_string(s.process_pid.value_or(0)) + ":" + s.process_name.value_or("");
    if (key != ex.game_key) ex = GameExtremes{key, std::nullopt, std::nullopt, std::nullopt};
    if (r.fps && *r.fps > 0.0) ex.min_fps = ex.min_fps ? std::min(*ex.min_fps, *r.fps) : *r.fps;
    // The slowest frame since the last poll where every frame is seen, else the poll's frame time.
    const auto slowest = non_negative(s.frametime_max_ms) ? non_negative(s.frametime_max_ms) : r.frametime_ms;
    if (slowest && *slowest > 0.0)
        ex.max_frametime_ms = ex.max_frametime_ms ? std::max(*ex.max_frametime_ms, *slowest) : *slowest;
    if (r.loss_pct) ex.max_loss_pct = ex.max_loss_pct ? std::max(*ex.max_loss_pct, *r.loss_pct) : *r.loss_pct;
}

// The extremes' notes on the low lines of the FPS, frame-time and loss cards.
void add_extreme_notes(DashboardView& v, const Texts& tr, const ThemePalette& p, const GameExtremes& ex,
                       const FrameReadings& r, double ft_warn_ms) {
    auto card = [&v](Card c) -> CardView& { return v.cards[static_cast<std::size_t>(c)]; };
    if (ex.min_fps) {
        CardView& c = card(Card::FPS);
        c.low_text = common::substitute(tr("metric_session_min"), {{"value", common::fixed(*ex.min_fps, 0)}});
        c.low_color = (r.fps && *r.fps != 0.0 && *ex.min_fps < 0.7 * *r.fps) ? p.critical : p.warning;
    }
    if (ex.max_frametime_ms) {
        CardView& c = card(Card::FRAMETIME);
        c.low_text = common::substitute(tr("metric_session_max"),
                                        {{"value", common::fixed(*ex.max_frametime_ms, 2) + " " + tr("ms")}});
        c.low_color = *ex.max_frametime_ms >= ft_warn_ms ? p.critical : p.warning;
    }
    if (ex.max_loss_pct) {
        CardView& c = card(Card::PACKET_LOSS);
        c.low_text = common::substitute(tr("metric_session_max"),
                                        {{"value", common::fixed(*ex.max_loss_pct, 1) + tr("percent")}});
        c.low_color = *ex.max_loss_pct >= 3.0 ? p.critical : p.warning;
    }
}

// Lows: coloured by how far the 1 % low sits below the current FPS. Where
// every frame is seen, the per-frame lows of the last 60 s (the percentile
// reading, as the estimate's); elsewhere the per-poll estimate, which can
// overstate a low several times over, labelled as one.
CardView lows_card(const Texts& tr, const ThemePalette& p, const HardwareSnapshot& s, const FrameReadings& r) {
    const std::string dash = tr("not_available");
    CardView c;
    c.sub = tr("fps_lows_sub");
    auto low1 = non_negative(s.fps_1pct);
    auto low01 = non_negative(s.fps_01pct);
    const auto frame1 = non_negative(s.lows_60s.fps_1pct_percentile);
    const auto frame01 = non_negative(s.lows_60s.fps_01pct_percentile);
    if (s.lows_60s.frames > 0 && (frame1 || frame01)) {
        low1 = frame1;
        low01 = frame01;
        c.sub = tr("fps_lows_sub_exact");
    }
    if (low1 || low01) {
        c.main = (low1 ? common::fixed(*low1, 0) : dash) + " / " + (low01 ? common::fixed(*low01, 0) : dash);
        double severity = 0.2;
        if (r.fps && *r.fps > 0.0 && low1 && *low1 != 0.0) severity = std::clamp(1.0 - *low1 / *r.fps, 0.1, 1.0);
        c.color = severity_color(severity, p);
    } else {
        c.main = dash;
    }
    // Both readings and both periods of the per-frame figures.
    c.tooltip = exact_lows_tooltip(s, tr.lang());
    return c;
}

// Packet loss (%): 8 % is full red.
CardView loss_card(const Texts& tr, const ThemePalette& p, const FrameReadings& r) {
    CardView c;
    c.main = r.loss_pct ? common::fixed(*r.loss_pct, 1) + tr("percent") : tr("not_available");
    c.color = severity_color(r.loss_pct ? std::min(1.0, *r.loss_pct / 8.0) : 0.1, p);
    return c;
}

CardView game_card(const Texts& tr, const HardwareSnapshot& s) {
    CardView c;
    const std::string name = s.process_name ? one_line(*s.process_name) : std::string();
    c.main = common::trim(name).empty() ? tr("not_available") : name;
    std::string pid_text;
    if (s.process_pid && *s.process_pid != 0) pid_text = "PID " + std::to_string(*s.process_pid);
    c.sub = pid_text;
    if (s.fps_ok) c.sub = pid_text.empty() ? tr("game_active") : tr("game_active") + " · " + pid_text;
    return c;
}

CardView background_cpu_card(const Texts& tr, const HardwareSnapshot& s) {
    CardView c;
    const std::string top = common::trim(one_line(s.top_processes));
    c.main = top.empty() ? tr("not_available") : top;
    return c;
}

void fill_cards(DashboardView& v, const Texts& tr, const ThemePalette& p, const HardwareSnapshot& s,
                const DashboardThresholds& th, GameExtremes& ex) {
    auto card = [&v](Card c) -> CardView& { return v.cards[static_cast<std::size_t>(c)]; };
    const FrameReadings r{non_negative(s.fps), non_negative(s.frametime_ms), non_negative(s.packet_loss_pct)};
    card(Card::FPS) = fps_card(tr, s, r);
    card(Card::FRAMETIME) = frametime_card(tr, p, r, th.ft_warn);
    card(Card::PACKET_LOSS) = loss_card(tr, p, r);
    track_extremes(ex, s, r);
    add_extreme_notes(v, tr, p, ex, r, th.ft_warn);
    card(Card::LOWS) = lows_card(tr, p, s, r);
    card(Card::NETWORK) = network_card(tr, p, s);
    card(Card::GAME) = game_card(tr, s);
    card(Card::BG_CPU) = background_cpu_card(tr, s);
}

// The status line and its dot.
void fill_status(DashboardView& v, const Texts& tr, const ThemePalette& p, const HardwareSnapshot& s, bool windows) {
    v.status_text = tr(status_key(s.status, windows));
    v.dot_color = status_color(s.status, p);
    if (s.cpu_temp_needs_admin) {
        v.status_text += " · " + tr("cpu_temp_admin_hint");
        v.dot_color = p.warning;
    } else if (s.cpu_temp_needs_kernel) {
        v.status_text += " · " + tr("cpu_temp_kernel_hint");
        v.dot_color = p.warning;
    }
    if (s.fps_ok && s.fps_source == FpsSource::RTSS) v.status_text += " · " + tr("fps_source_rtss");
    if (s.fps_ok && s.fps_source == FpsSource::PRESENTMON) v.status_text += " · " + tr("fps_source_presentmon");
    if (s.fps_ok && s.fps_source == FpsSource::FRAME_PROBE) v.status_text += " · " + tr("fps_source_probe");
}

// The RTSS aids (Windows), or how to start a game with the probe (elsewhere).
void fill_aids(DashboardView& v, const HardwareSnapshot& s, const DashboardPlatform& where) {
    if (where.windows) {
        const bool frames_from_rtss = s.fps_ok && s.fps_source == FpsSource::RTSS;
        v.show_rtss_button = where.rtss_installed && !s.rtss_online && !frames_from_rtss;
        const bool fps_trouble = s.status == ConnectionStatus::FPS_OFFLINE ||
                                 s.status == ConnectionStatus::NEED_ADMIN || s.status == ConnectionStatus::PARTIAL;
        v.show_rtss_help = !where.rtss_installed && (fps_trouble || !s.fps_ok);
    } else {
        v.show_probe_help = !(s.fps_ok && s.fps_source == FpsSource::FRAME_PROBE);
    }
}

}  // namespace

std::string cpu_temp_caption(const std::string& lang, const std::string& source) {
    std::string title = i18n::t(lang, "cpu_temp");
    if (source == "acpi") title += " · " + i18n::t(lang, "cpu_temp_src_acpi");
    if (source == "lhm") title += " · " + i18n::t(lang, "cpu_temp_src_lhm");
    if (source == "hwmon") title += " · hwmon";  // the kernel's sensors, where no sensor library runs
    return title;
}

double ping_severity(std::optional<double> ping_ms) {
    if (!ping_ms) return 0.0;
    const double ping = *ping_ms;
    if (ping >= 100.0) return 0.85 + std::min(0.15, (ping - 100.0) / 200.0);
    if (ping >= 60.0) return 0.55 + 0.3 * (ping - 60.0) / 40.0;
    return 0.1 + 0.45 * ping / 60.0;
}

std::string format_mbps(std::optional<double> mbps, const std::string& lang) {
    auto v = finite(mbps);
    if (!v || *v <= 0.0) return i18n::t(lang, "not_available");
    return common::fixed(*v, *v >= 10.0 ? 0 : 1) + " Mbps";
}

std::string exact_lows_tooltip(const HardwareSnapshot& s, const std::string& lang) {
    const Texts tr(lang);
    const std::string dash = tr("not_available");
    auto fig = [&dash](const std::optional<double>& v) {
        const auto f = non_negative(v);
        return f ? common::fixed(*f, 0) : dash;
    };
    auto has_any = [](const telemetry::ExactLows& l) {
        return l.frames > 0 &&
               (l.fps_1pct_percentile || l.fps_01pct_percentile || l.fps_1pct_average || l.fps_01pct_average);
    };
    std::string out;
    auto line = [&](std::string_view period_key, const telemetry::ExactLows& l) {
        if (!has_any(l)) return;
        out += "\n" + common::substitute(tr("lows_tip_line"), {{"period", tr(period_key)},
                                                               {"pct_one", fig(l.fps_1pct_percentile)},
                                                               {"pct_tenth", fig(l.fps_01pct_percentile)},
                                                               {"avg_one", fig(l.fps_1pct_average)},
                                                               {"avg_tenth", fig(l.fps_01pct_average)}});
        out += " · " + common::substitute(tr("lows_tip_frames"), {{"n", std::to_string(l.frames)}});
    };
    line("lows_tip_60s", s.lows_60s);
    line("lows_tip_session", s.lows_session);
    return out.empty() ? out : tr("lows_tip_title") + out;
}

DashboardView compute_dashboard_view(const HardwareSnapshot& s, const DashboardThresholds& th, const ThemePalette& p,
                                     const std::string& lang, DashboardState& state, const DashboardPlatform& where) {
    const Texts tr(lang);
    DashboardView v;
    fill_rings(v, tr, p, s, th, state, where.windows);
    fill_cards(v, tr, p, s, th, state.extremes);
    fill_status(v, tr, p, s, where.windows);
    fill_aids(v, s, where);
    return v;
}

}  // namespace velmora::ui
