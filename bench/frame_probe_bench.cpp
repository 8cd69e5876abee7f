// Cost of the frame probe inside a game (one present: the stamp, and the
// exported OpenGL wrapper of the shipped library) and of Velmora's side of it
// (one read of four live rings, the per-frame lows of one poll).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "probe/overlay_panel.hpp"
#include "probe/ring_writer.hpp"
#include "telemetry/exact_lows.hpp"
#include "telemetry/frame_probe_reader.hpp"
#include "telemetry/frame_ring_file.hpp"

namespace {

using velmora::probe::FrameApi;

// The probe's whole per-present work: clock read, slot and counter stores.
void BM_ProbeStampPerPresent(benchmark::State& state) {
    velmora::probe::stamp_present(FrameApi::VULKAN);  // the first present creates the ring
    for (auto _ : state) velmora::probe::stamp_present(FrameApi::VULKAN);
}
BENCHMARK(BM_ProbeStampPerPresent);

// glXSwapBuffers as exported by the shipped library; with no libGL loaded
// behind it, this is the wrapper alone (lookup done once, stamp, forward check).
void BM_ProbeGlxWrapperPerPresent(benchmark::State& state) {
    void* lib = dlopen(VELMORA_PROBE_LIB, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        state.SkipWithError("probe library not built");
        return;
    }
    using Swap = void (*)(void*, unsigned long);
    auto swap = reinterpret_cast<Swap>(dlsym(lib, "glXSwapBuffers"));
    swap(nullptr, 0);
    for (auto _ : state) swap(nullptr, 0);
    dlclose(lib);
}
BENCHMARK(BM_ProbeGlxWrapperPerPresent);

// The overlay's CPU work per present apart from Vulkan: its figures updated
// and the whole panel rebuilt (sensor lines and a full graph included).
void BM_OverlayPanelPerPresent(benchmark::State& state) {
    auto stats = std::make_unique<velmora::probe::FrameStats>();
    auto panel = std::make_unique<velmora::probe::Panel>();
    velmora::probe::PanelSensors sensors;
    sensors.flags = velmora::probe::HUD_FLAG_CPU_TEMP | velmora::probe::HUD_FLAG_CPU_LOAD |
                    velmora::probe::HUD_FLAG_GPU_TEMP | velmora::probe::HUD_FLAG_GPU_LOAD;
    std::uint64_t t = 1'000'000'000'000ull;
    for (int i = 0; i < 10000; ++i) stats->add_present(t += 6'944'444);  // 144 FPS for 70 s
    for (auto _ : state) {
        stats->add_present(t += 6'944'444);
        velmora::probe::build_panel(stats->figures(), sensors, false, *panel);
        benchmark::DoNotOptimize(panel->vertex_count);
    }
}
BENCHMARK(BM_OverlayPanelPerPresent);

// One poll of the reader over 4 live rings, each with 72 new frames (144 fps
// over 500 ms) since the previous poll; the announcements live in a folder of
// /dev/shm, the rings are sealed memfds opened through /proc/self/fd.
void BM_ReaderPollFourLiveRings(benchmark::State& state) {
    const std::filesystem::path folder = "/dev/shm/velmora-bench-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    std::vector<std::unique_ptr<velmora::test::RingFile>> rings;
    for (long long pid = 1; pid <= 4; ++pid)
        rings.push_back(std::make_unique<velmora::test::RingFile>(folder, 100000 + pid, "game"));
    std::uint64_t now = velmora::platform::monotonic_ns();
    velmora::telemetry::FrameProbeOptions o;
    o.folder = folder;
    o.process_exists = [](long long) { return true; };
    o.open_ring = velmora::test::open_own_ring;
    o.now_ns = [&] { return now; };
    velmora::telemetry::FrameProbeReader reader(o);
    long long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int f = 0; f < 72; ++f) {
            now += 6'944'444;
            for (auto& r : rings) r->present(now);
        }
        state.ResumeTiming();
        auto m = reader.read();
        if (m) frames += m->frames;
        benchmark::DoNotOptimize(m);
    }
    state.counters["frames_per_poll"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    rings.clear();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReaderPollFourLiveRings);

// The per-frame lows of one poll: add a poll's frames, then the rolling 60 s
// figures (exact) and the session figures (histogram), at 144 and 1000 fps.
void BM_ExactLowsPerPoll(benchmark::State& state) {
    const double fps = static_cast<double>(state.range(0));
    std::mt19937 rng(1);
    std::lognormal_distribution<double> jitter(0.0, 0.15);
    velmora::telemetry::ExactLowsTracker tracker;
    std::vector<double> poll(static_cast<std::size_t>(fps / 2));
    auto fill = [&] {
        for (double& v : poll) v = 1000.0 / fps * jitter(rng);
    };
    for (int i = 0; i < 130; ++i) {  // a full 60 s window and more
        fill();
        tracker.add(poll);
    }
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        tracker.add(poll);
        benchmark::DoNotOptimize(tracker.window());
        benchmark::DoNotOptimize(tracker.session());
    }
}
BENCHMARK(BM_ExactLowsPerPoll)->Arg(144)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
