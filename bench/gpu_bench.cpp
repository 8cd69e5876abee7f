// The NVIDIA poll through NVML (our fake library), the device-change check of
// the sensor tree, and child processes per minute with nvidia-smi vs NVML.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/clock.hpp"
#include "platform/linux/hwmon.hpp"
#include "telemetry/nvidia_gpu.hpp"
#include "telemetry/nvidia_smi.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

const fs::path kHybrid = fs::path(VELMORA_FIXTURES) / "sysfs" / "hybrid-laptop-phoenix-rtx4080";

telemetry::NvidiaGpuOptions nvml_options(const common::Clock& clock) {
    telemetry::NvidiaGpuOptions o;
    o.nvml_candidates = {FAKE_NVML_PATH};
    o.clock = &clock;
    return o;
}

// One poll's NVML time: device handle cached, six reads of the first GPU.
void BM_NvmlPoll(benchmark::State& state) {
    common::ManualClock clock;
    telemetry::NvidiaGpuReader reader(nvml_options(clock));
    reader.start();
    if (reader.backend() != telemetry::NvidiaGpuReader::Backend::NVML) state.SkipWithError("fake NVML not loaded");
    for (auto _ : state) benchmark::DoNotOptimize(reader.read());
}
BENCHMARK(BM_NvmlPoll);

// The sensor tree's update without and with the directory check of
// class/hwmon and class/drm (the clock moves past the 3 s pause every time):
// the difference is the check's cost.
void tree_update(benchmark::State& state, double advance_s) {
    common::ManualClock clock;
    auto provider = platform::make_hwmon_provider({kHybrid, kHybrid / "proc", &clock});
    provider->open(false);
    for (auto _ : state) {
        clock.advance(advance_s);
        benchmark::DoNotOptimize(provider->update());
    }
}
void BM_TreeUpdateNoDeviceCheck(benchmark::State& state) { tree_update(state, 0.0); }
void BM_TreeUpdateWithDeviceCheck(benchmark::State& state) { tree_update(state, 3.0); }
BENCHMARK(BM_TreeUpdateNoDeviceCheck);
BENCHMARK(BM_TreeUpdateWithDeviceCheck);

// A simulated minute of polls (every 500 ms) on a machine with an NVIDIA
// card: the nvidia-smi thread's pace (one run per second) before, NVML after.
void BM_ChildProcessesPerMinute(benchmark::State& state) {
    double before = 0, after = 0;
    // The stand-in prints a real nvidia-smi line, as a working driver would.
    const fs::path out = fs::temp_directory_path() / "velmora_gpu_bench_smi.txt";
    if (FILE* f = std::fopen(out.c_str(), "w")) {
        std::fputs("65, 97, 7345, 12282\n", f);
        std::fclose(f);
    }
    ::setenv("VELMORA_FAKE_OUTPUT", out.c_str(), 1);
    for (auto _ : state) {
        common::ManualClock clock;
        telemetry::NvidiaSmiReader smi(1.0, fs::path(FAKE_TOOL_PATH), clock);
        for (int s = 0; s < 60; ++s) {
            smi.poll_once();
            clock.advance(1.0);
        }
        before = static_cast<double>(smi.runs());
        telemetry::NvidiaGpuOptions o = nvml_options(clock);
        o.smi_tool = fs::path(FAKE_TOOL_PATH);
        telemetry::NvidiaGpuReader reader(o);
        reader.start();
        for (int p = 0; p < 120; ++p) {
            benchmark::DoNotOptimize(reader.read());
            clock.advance(0.5);
        }
        reader.stop();
        after = static_cast<double>(reader.smi().runs());
    }
    state.counters["nvidia_smi_runs_per_min"] = before;
    state.counters["nvml_runs_per_min"] = after;
}
BENCHMARK(BM_ChildProcessesPerMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
