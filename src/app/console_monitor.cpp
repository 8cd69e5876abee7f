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
    line += "°C | RAM " + number(s.ram_usage_pct);
    line += "% | FPS " + number(s.fps);
    line += " FT " + number(s.frametime_ms);
    line += "ms ping " + number(s.ping_ms);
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
