// One collector poll with this machine's real sources, beside a baseline that
// only reads the files such a poll reads (no parsing, no merging). The ratio
// says how much the poll adds on top of the unavoidable kernel reads.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "telemetry/metrics_collector.hpp"

namespace {

void read_raw(const std::string& path, std::vector<char>& buf) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
}

// The files a poll reads on Linux: CPU times, memory, disks, every process's
// stat and cmdline (game detection and the top-CPU list), and the hwmon inputs.
std::vector<std::string> hwmon_files() {
    std::vector<std::string> out;
    DIR* d = ::opendir("/sys/class/hwmon");
    if (!d) return out;
    while (auto* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("hwmon", 0) != 0) continue;
        std::string base = "/sys/class/hwmon/" + name + "/";
        DIR* h = ::opendir(base.c_str());
        if (!h) continue;
        while (auto* f = ::readdir(h)) {
            std::string file = f->d_name;
            if (file.find("_input") != std::string::npos || file == "name") out.push_back(base + file);
        }
        ::closedir(h);
    }
    ::closedir(d);
    return out;
}

void BM_RawReads(benchmark::State& state) {
    std::vector<char> buf(65536);
    const auto hwmon = hwmon_files();
    for (auto _ : state) {
        read_raw("/proc/stat", buf);
        read_raw("/proc/meminfo", buf);
        read_raw("/proc/diskstats", buf);
        for (const auto& f : hwmon) read_raw(f, buf);
        DIR* d = ::opendir("/proc");
        while (auto* e = ::readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            std::string base = std::string("/proc/") + e->d_name;
            read_raw(base + "/stat", buf);
            read_raw(base + "/cmdline", buf);
        }
        ::closedir(d);
        benchmark::DoNotOptimize(buf.data());
    }
}

void BM_PollOnce(benchmark::State& state) {
    // Not started: the background sources (ping, thermal zones, nvidia-smi)
    // hand over their cached values exactly as they do in a running poll.
    velmora::telemetry::MetricsCollector collector(500);
    collector._poll_once();  // the first poll opens the sensor tree
    for (auto _ : state) {
        auto snap = collector._poll_once();
        benchmark::DoNotOptimize(snap);
    }
}

BENCHMARK(BM_RawReads)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_PollOnce)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Names carry their options ("BM_PollOnce/min_time:2.000"); key by the bare name.
        for (const auto& r : runs) {
            auto name = r.benchmark_name();
            times[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto raw = reporter.times.find("BM_RawReads");
    auto poll = reporter.times.find("BM_PollOnce");
    if (raw != reporter.times.end() && poll != reporter.times.end() && raw->second > 0)
        std::printf("poll / raw reads = %.2f (target at most 1.50)\n", poll->second / raw->second);
    benchmark::Shutdown();
    return 0;
}
