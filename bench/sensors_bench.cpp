// Sensor reader over a full fixture tree and the top-CPU poll over this
// machine's processes, each beside a baseline that only reads the same files.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "telemetry/sensor_tree_reader.hpp"
#include "telemetry/process_cpu.hpp"
#include "platform/sensor_provider.hpp"
#include "platform/process_table.hpp"
#include "platform/linux/hwmon.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

const fs::path kMachine = fs::path(VELMORA_FIXTURES) / "sysfs" / "amd-desktop-x570i";

// The value files the provider keeps: every tempN_input, powerN_average,
// freqN_input of the scored chips, the amdgpu device files and three /proc files.
std::vector<fs::path> value_files() {
    std::vector<fs::path> out;
    for (const auto& chip : fs::directory_iterator(kMachine / "class" / "hwmon")) {
        std::string name;
        if (FILE* f = fopen((chip.path() / "name").c_str(), "r")) {
            char buf[64] = {};
            if (fgets(buf, sizeof buf, f)) name = buf;
            fclose(f);
        }
        if (name.rfind("iwlwifi", 0) == 0 || name.rfind("hidpp", 0) == 0) continue;
        for (const auto& e : fs::recursive_directory_iterator(chip.path())) {
            auto f = e.path().filename().string();
            if (f.find("_input") != std::string::npos || f.find("_average") != std::string::npos ||
                f == "gpu_busy_percent" || f.rfind("mem_info_vram", 0) == 0)
                out.push_back(e.path());
        }
    }
    for (const char* f : {"meminfo", "stat", "cpuinfo"}) out.push_back(kMachine / "proc" / f);
    return out;
}

void BM_HwmonReadAndScore(benchmark::State& state) {
    common::ManualClock clock;
    telemetry::SensorTreeReader reader(false, platform::make_hwmon_provider({kMachine, kMachine / "proc"}), clock);
    reader.read();
    for (auto _ : state) benchmark::DoNotOptimize(reader.read());
}
BENCHMARK(BM_HwmonReadAndScore);

// Baseline 1: the same files kept open and re-read from offset 0, one
// pread each (every fixture file fits the buffer).
void BM_HwmonRawKeptReads(benchmark::State& state) {
    std::vector<int> fds;
    for (const auto& p : value_files()) fds.push_back(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    char buf[16384];
    for (auto _ : state)
        for (int fd : fds) benchmark::DoNotOptimize(::pread(fd, buf, sizeof buf, 0));
    for (int fd : fds) ::close(fd);
    state.counters["files"] = static_cast<double>(fds.size());
}
BENCHMARK(BM_HwmonRawKeptReads);

// Baseline 2: the same files opened, read and closed each time.
void BM_HwmonRawOpenReads(benchmark::State& state) {
    auto files = value_files();
    char buf[8192];
    for (auto _ : state)
        for (const auto& p : files) {
            int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t total = 0, n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) total += n;
            ::close(fd);
            benchmark::DoNotOptimize(total);
        }
}
BENCHMARK(BM_HwmonRawOpenReads);

void BM_ProcessCpuPoll(benchmark::State& state) {
    common::ManualClock clock;
    telemetry::ProcessCpuMonitor mon(platform::system_process_table(), clock);
    mon.poll();
    for (auto _ : state) {
        clock.advance(2.0);  // past the 1.5 s cache: every iteration takes a full sample
        benchmark::DoNotOptimize(mon.poll(5));
    }
}
BENCHMARK(BM_ProcessCpuPoll)->Unit(benchmark::kMicrosecond);

// Baselines: list /proc and read each process's stat and cmdline once (a
// first listing), or its stat only (a listing once the names are known).
void process_raw_reads(benchmark::State& state, std::initializer_list<const char*> leaves) {
    char buf[4096];
    int processes = 0;
    for (auto _ : state) {
        processes = 0;
        int dirfd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = ::fdopendir(::dup(dirfd));
        while (dirent* e = ::readdir(dir)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            for (const char* leaf : leaves) {
                std::string rel = std::string(e->d_name) + leaf;
                int fd = ::openat(dirfd, rel.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                ssize_t n = ::read(fd, buf, sizeof buf);
                benchmark::DoNotOptimize(n);
                ::close(fd);
            }
            ++processes;
        }
        ::closedir(dir);
        ::close(dirfd);
    }
    state.counters["processes"] = processes;
}
void BM_ProcessRawReads(benchmark::State& state) { process_raw_reads(state, {"/stat", "/cmdline"}); }
BENCHMARK(BM_ProcessRawReads)->Unit(benchmark::kMicrosecond);
void BM_ProcessRawStatReads(benchmark::State& state) { process_raw_reads(state, {"/stat"}); }
BENCHMARK(BM_ProcessRawStatReads)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
