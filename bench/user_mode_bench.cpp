// One user-mode sensor read on this machine's /proc, beside reading the same
// three files raw: the difference is what parsing and the rules cost.
#include <benchmark/benchmark.h>

#include "telemetry/user_mode_sensors.hpp"
#include "platform/atomic_file.hpp"

namespace {

void BM_UserModeSensorsRead(benchmark::State& state) {
    velmora::telemetry::UserModeSensors sensors;
    for (auto _ : state) {
        auto m = sensors.read();
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_UserModeSensorsRead);

void BM_RawProcFiles(benchmark::State& state) {
    for (auto _ : state) {
        auto stat = velmora::platform::read_small_file("/proc/stat", 4096);
        auto meminfo = velmora::platform::read_small_file("/proc/meminfo", 1 << 16);
        auto diskstats = velmora::platform::read_small_file("/proc/diskstats", 1 << 20);
        benchmark::DoNotOptimize(stat);
        benchmark::DoNotOptimize(meminfo);
        benchmark::DoNotOptimize(diskstats);
    }
}
BENCHMARK(BM_RawProcFiles);

}  // namespace

BENCHMARK_MAIN();
