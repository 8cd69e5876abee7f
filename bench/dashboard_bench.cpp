// The dashboard's cost per poll and the console's cost per line, on the
// offscreen platform: one snapshot through update_snapshot (values changing
// every poll, as in a game), and 10,000 console lines appended.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "ui/pages/ai_console.hpp"
#include "ui/pages/metrics_panel.hpp"
#include "ui/theme.hpp"

namespace {
using namespace velmora;

telemetry::HardwareSnapshot snapshot(int i) {
    telemetry::HardwareSnapshot s;
    s.status = telemetry::ConnectionStatus::CONNECTED;
    s.fps_ok = true;
    s.fps_source = telemetry::FpsSource::RTSS;
    s.rtss_online = true;
    s.cpu_temp_c = 60.0 + i % 20;
    s.cpu_load_pct = 30.0 + i % 50;
    s.gpu_temp_c = 65.0 + i % 15;
    s.gpu_load_pct = 90.0 + i % 10;
    s.ram_usage_pct = 55.0 + (i % 3);
    s.vram_used_mb = 6000.0 + i % 300;
    s.vram_total_mb = 8192.0;
    s.disk_read_mb_s = 5.0 + i % 7;
    s.fps = 140.0 + (i % 9) * 0.7;
    s.frametime_ms = 1000.0 / *s.fps;
    s.fps_1pct = 110.0 + i % 5;
    s.fps_01pct = 90.0 + i % 4;
    s.ping_ms = 18.0 + i % 6;
    s.packet_loss_pct = 0.0;
    s.process_name = "game.exe";
    s.process_pid = 4242;
    s.top_processes = "chrome.exe 12%; steam.exe 3%";
    s.net_connection_type = "wifi";
    s.net_connected = true;
    s.net_link_speed_mbps = 866.0;
    s.net_theoretical_max_mbps = 1201.0;
    s.net_wifi_band_ghz = 5.0;
    s.net_wifi_standard = "802.11ac";
    s.net_ssid = "HomeNet";
    return s;
}

// The call itself: every ring and card whose value changed gets its new text and colour.
void BM_UpdateSnapshot(benchmark::State& state) {
    ui::MetricsPanel panel(nullptr, ui::resolve_palette("dark"), "en", {}, {[] { return true; }, {}});
    panel.resize(760, 700);
    panel.show();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        panel.update_snapshot(snapshot(i++));
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateSnapshot)->Unit(benchmark::kMicrosecond);

// The call plus the repaint and relayout it causes on the offscreen platform.
void BM_UpdateSnapshotAndPaint(benchmark::State& state) {
    ui::MetricsPanel panel(nullptr, ui::resolve_palette("dark"), "en", {}, {[] { return true; }, {}});
    panel.resize(760, 700);
    panel.show();
    int i = 0;
    for (auto _ : state) {
        panel.update_snapshot(snapshot(i++));
        QApplication::processEvents();
    }
}
BENCHMARK(BM_UpdateSnapshotAndPaint)->Unit(benchmark::kMicrosecond);

// A steady poll (nothing changed): the panel touches no widget.
void BM_UpdateSnapshotUnchanged(benchmark::State& state) {
    ui::MetricsPanel panel(nullptr, ui::resolve_palette("dark"), "en", {}, {[] { return true; }, {}});
    panel.resize(760, 700);
    panel.show();
    const auto snap = snapshot(7);
    panel.update_snapshot(snap);
    QApplication::processEvents();
    for (auto _ : state) {
        panel.update_snapshot(snap);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_UpdateSnapshotUnchanged)->Unit(benchmark::kMicrosecond);

// Resident memory (kB) now, from /proc/self/statm.
long resident_kb() {
    long pages_total = 0, pages_resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
        std::fclose(f);
    }
    return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Twelve hours of 500 ms polls (86,400 snapshots) and a console that keeps
// writing a line every 5 s: the resident growth after the first hour, and
// after eight hours (the log is at its line bound by then), is reported.
void BM_TwelveHours(benchmark::State& state) {
    for (auto _ : state) {
        ui::MetricsPanel panel(nullptr, ui::resolve_palette("dark"), "en", {}, {[] { return true; }, {}});
        ui::AiConsole console(nullptr, ui::resolve_palette("dark"), "en", {}, {});
        panel.show();
        console.show();
        long after_first_hour = 0, after_eight_hours = 0;
        for (int i = 0; i < 86400; ++i) {
            auto s = snapshot(i);
            if (i % 3000 == 0) s.process_pid = 1000 + i;  // a new game now and then
            panel.update_snapshot(s);
            if (i % 10 == 0) console.append_message("poll " + std::to_string(i) + " http://127.0.0.1/x", "info");
            if (i % 50 == 0) QApplication::processEvents();
            if (i == 7200) after_first_hour = resident_kb();
            if (i == 57600) after_eight_hours = resident_kb();
        }
        QApplication::processEvents();
        state.counters["growth_1h_to_12h_kb"] = static_cast<double>(resident_kb() - after_first_hour);
        state.counters["growth_8h_to_12h_kb"] = static_cast<double>(resident_kb() - after_eight_hours);
        state.counters["rss_kb"] = static_cast<double>(resident_kb());
    }
}
BENCHMARK(BM_TwelveHours)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Append10000Lines(benchmark::State& state) {
    for (auto _ : state) {
        ui::AiConsole console(nullptr, ui::resolve_palette("dark"), "en", {}, {});
        console.resize(520, 700);
        console.show();
        for (int i = 0; i < 10000; ++i) {
            console.append_message("FPS drop detected: 144 → 61 (−58%). See http://127.0.0.1/help " + std::to_string(i),
                                   i % 4 == 0 ? "warning" : "info");
        }
        QApplication::processEvents();
    }
}
BENCHMARK(BM_Append10000Lines)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
