#include "app/console_monitor.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "telemetry/metrics_collector.hpp"
#include "common/format.hpp"
#include "platform/console.hpp"

namespace velmora::app {
using telemetry::HardwareSnapshot;
using telemetry::MetricsCollector;
using telemetry::to_string;

namespace {

// Zero reads as "no reading" on this line, like an absent value.
std::string number(const std::optional<double>& v) {
    if (!common::has_number(v) || *v == 0.0) return "-";
    return common::shortest(*v);
}

// FPS and RAM as the dashboard shows them (one decimal; a whole percent).
std::string rounded(const std::optional<double>& v, int decimals) {
    if (!common::has_number(v) || *v == 0.0) return "-";
    return common::fixed(*v, decimals);
}

// The lows as the dashboard's card gives them: per frame over the last 60 s
// where every frame is seen, else the per-poll estimate; labelled which.
std::string lows(const HardwareSnapshot& s) {
    const auto& w = s.lows_60s;
    const bool per_frame =
        w.frames > 0 && (common::has_number(w.fps_1pct_percentile) || common::has_number(w.fps_01pct_percentile));
    const auto one = per_frame ? w.fps_1pct_percentile : s.fps_1pct;
    const auto tenth = per_frame ? w.fps_01pct_percentile : s.fps_01pct;
    if (rounded(one, 0) == "-" && rounded(tenth, 0) == "-") return "-";
    return rounded(one, 0) + "/" + rounded(tenth, 0) + (per_frame ? " per-frame" : " estimate");
}

std::atomic<bool> g_interrupted{false};

}  // namespace

std::string format_status_line(const HardwareSnapshot& s) {
    std::string line = "\r[";
    line += to_string(s.status);
    line += "] admin=";
    line += s.is_admin ? "True" : "False";
    line += " fps_src=";
    line += s.fps_ok ? to_string(s.fps_source) : "-";
    line += " CPU " + number(s.cpu_temp_c) + "°C " + number(s.cpu_load_pct);
    line += "% | GPU " + number(s.gpu_temp_c);
    line += "°C | RAM " + rounded(s.ram_usage_pct, 0);
    line += "% | FPS " + rounded(s.fps, 1);
    line += " FT " + number(s.frametime_ms);
    line += "ms lows " + lows(s);
    line += " ping " + number(s.ping_ms);
    line += "ms loss " + number(s.packet_loss_pct);
    line += "% (";
    line += (s.process_name && !s.process_name->empty()) ? *s.process_name : "n/a";
    line += ")";
    return line;
}

void print_snapshot(const HardwareSnapshot& snap) {
    auto line = format_status_line(snap);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

int run_cli(const config::Settings& settings) {
    platform::use_utf8_console();
    platform::route_interrupts_to(&g_interrupted);
    // PresentMon and the sensor kernel driver stay off here, whatever the settings say.
    MetricsCollector collector(settings.polling_ms, false, false);
    // A shorter line than the last one would leave its tail on screen; blank it out.
    std::size_t last_width = 0;
    collector.on_update([&last_width](const HardwareSnapshot& snap) {
        auto line = format_status_line(snap);
        const std::size_t width = line.size();
        if (width < last_width) line.append(last_width - width, ' ');
        last_width = width;
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    });
    collector.start();
    while (!g_interrupted.load()) std::this_thread::sleep_for(std::chrono::seconds(1));
    collector.stop();
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace velmora::app
