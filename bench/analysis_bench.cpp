// Detector pushes on a full buffer and offline analyses of an event.
// The "allocs" counter is heap allocations per iteration, from a counting operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ai/fps_drop_detector.hpp"
#include "ai/hitch_detector.hpp"
#include "ai/local_analysis.hpp"
#include "ai/prompts.hpp"
#include "ai/tips.hpp"
#include "common/clock.hpp"

namespace {
std::atomic<long long> g_allocs{0};
}

#if defined(__GNUC__) && !defined(__clang__)
// GCC pairs the inlined malloc of the replaced operator new with the sized delete
// below and warns about a mismatch that is not one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using velmora::telemetry::HardwareSnapshot;

// A snapshot with every field a poll usually fills, strings longer than the small-string buffer.
HardwareSnapshot busy_snapshot(double t) {
    HardwareSnapshot s;
    s.timestamp = t;
    s.cpu_temp_c = 71.0;
    s.cpu_load_pct = 64.0;
    s.gpu_temp_c = 70.0;
    s.gpu_load_pct = 93.0;
    s.ram_usage_pct = 61.0;
    s.ram_used_mb = 19800.0;
    s.ram_total_mb = 32512.0;
    s.vram_used_mb = 9200.0;
    s.vram_total_mb = 12288.0;
    s.disk_read_mb_s = 3.0;
    s.disk_write_mb_s = 1.0;
    s.fps = 100.0;
    s.frametime_ms = 10.0;
    s.fps_1pct = 80.0;
    s.fps_01pct = 65.0;
    s.top_processes = "chrome.exe 12%; Discord.exe 3%; steamwebhelper.exe 2%";
    s.process_name = "Cyberpunk2077.exe";
    s.ping_ms = 18.0;
    s.packet_loss_pct = 0.0;
    s.net_connection_type = "ethernet";
    s.net_ssid = "HomeNetwork-5G-Upstairs";
    s.fps_ok = true;
    return s;
}

template <class Detector>
void push_loop(benchmark::State& state, Detector& det) {
    double t = 1000.0;
    HardwareSnapshot snap = busy_snapshot(t);
    for (int i = 0; i < 200; ++i) {  // fill the ring and every slot's string capacity
        snap.timestamp = (t += 0.1);
        det.push(snap);
    }
    const long long before = g_allocs.load();
    long long events = 0;
    for (auto _ : state) {
        snap.timestamp = (t += 0.1);
        auto ev = det.push(snap);
        events += ev.has_value();
        benchmark::DoNotOptimize(ev);
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(g_allocs.load() - before), benchmark::Counter::kAvgIterations);
    state.counters["events"] = static_cast<double>(events);
}

void BM_FpsDropPush_FullBuffer(benchmark::State& state) {
    velmora::common::ManualClock clock;
    velmora::ai::FpsDropDetector det({}, clock);
    push_loop(state, det);
}
BENCHMARK(BM_FpsDropPush_FullBuffer);

void BM_HitchPush_FullBuffer(benchmark::State& state) {
    velmora::common::ManualClock clock;
    velmora::ai::HitchDetector det({}, clock);
    push_loop(state, det);
}
BENCHMARK(BM_HitchPush_FullBuffer);

velmora::ai::FpsDropEvent busy_drop() {
    velmora::ai::FpsDropEvent ev;
    ev.before = busy_snapshot(1000.0);
    ev.during = busy_snapshot(1004.0);
    ev.during.fps = 48.0;
    ev.during.cpu_load_pct = 97.0;
    ev.during.cpu_temp_c = 80.0;
    ev.during.gpu_temp_c = 86.0;
    ev.during.ram_usage_pct = 91.0;
    ev.during.frametime_ms = 21.0;
    ev.during.disk_read_mb_s = 120.0;
    ev.during.ping_ms = 70.0;
    ev.during.packet_loss_pct = 3.0;
    ev.baseline_fps = 100.0;
    ev.drop_pct = 52.0;
    ev.detected_at = 1004.0;
    return ev;
}

velmora::ai::HitchEvent busy_hitch() {
    velmora::ai::HitchEvent ev;
    const auto d = busy_drop();
    ev.before = d.before;
    ev.during = d.during;
    ev.during.frametime_ms = 130.0;
    ev.baseline_ft_ms = 10.0;
    ev.spike_ft_ms = 130.0;
    ev.spike_ratio = 13.0;
    return ev;
}

void BM_LocalFpsDropAnalysis(benchmark::State& state) {
    const auto ev = busy_drop();
    for (auto _ : state) benchmark::DoNotOptimize(velmora::ai::local_fps_drop_analysis(ev, "pt"));
}
BENCHMARK(BM_LocalFpsDropAnalysis);

void BM_LocalHitchAnalysis(benchmark::State& state) {
    const auto ev = busy_hitch();
    for (auto _ : state) benchmark::DoNotOptimize(velmora::ai::local_hitch_analysis(ev, "en"));
}
BENCHMARK(BM_LocalHitchAnalysis);

void BM_LocalSnapshotAnalysis(benchmark::State& state) {
    const auto ev = busy_drop();
    for (auto _ : state) benchmark::DoNotOptimize(velmora::ai::local_snapshot_analysis(ev.during, "en"));
}
BENCHMARK(BM_LocalSnapshotAnalysis);

void BM_BuildFpsDropPrompt(benchmark::State& state) {
    const auto ev = busy_drop();
    for (auto _ : state) benchmark::DoNotOptimize(velmora::ai::build_fps_drop_prompt(ev, "pt"));
}
BENCHMARK(BM_BuildFpsDropPrompt);

void BM_SplitTip_1MB(benchmark::State& state) {
    std::string text;
    while (text.size() < (1u << 20)) text += "A line of a long answer about frame pacing.\n";
    text += "\nTIP: Lower shadows.";
    for (auto _ : state) benchmark::DoNotOptimize(velmora::ai::split_analysis_tip(text));
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(text.size()));
}
BENCHMARK(BM_SplitTip_1MB);

}  // namespace

BENCHMARK_MAIN();
