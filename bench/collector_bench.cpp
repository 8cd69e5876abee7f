// The collector's poll at its real cadence (one poll every 500 ms, so the
// 1.5 s process walk and the 5 s clock reading come round as they do in use)
// against the least a program reading the same files has to do at that
// cadence: each file once, one read (read to the end for procfs seq files,
// which hand out a page per read), kept files kept open (the process stat
// files too), the process stat files once per 1.5 s, the clock once per
// 5 s, the sensor and display device folders once per 3 s and the network
// link's files once per 4 s, as the poll reads them; the pressure files,
// /proc/vmstat and the CPUs' throttle counters every poll, the RAPL limits
// once per 5 s. Both run interleaved in one process, 250 ms apart,
// and each call is timed in CPU time of its thread. The old tight-loop
// figure follows, labelled: back-to-back polls that mostly hit the caches.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/process_table.hpp"
#include "telemetry/metrics_collector.hpp"

namespace {

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double wall_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A file kept open and read from offset 0 to the end.
struct Kept {
    int fd = -1;
    explicit Kept(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    Kept(Kept&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Kept(const Kept&) = delete;
    ~Kept() {
        if (fd >= 0) ::close(fd);
    }
    void read_to_end(std::vector<char>& buf) const {
        if (fd < 0) return;
        off_t at = 0;
        for (;;) {
            ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
            if (n <= 0) break;
            at += n;
        }
    }
    // Single-value attribute: one read.
    void read_once(std::vector<char>& buf) const {
        if (fd >= 0) benchmark::DoNotOptimize(::pread(fd, buf.data(), buf.size(), 0));
    }
};

// Entry names of a folder, "." and ".." left out.
std::vector<std::string> entries(const char* folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder);
    if (!d) return out;
    while (auto* e = ::readdir(d))
        if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    ::closedir(d);
    return out;
}

std::vector<std::string> hwmon_inputs() {
    std::vector<std::string> out;
    for (const auto& chip : entries("/sys/class/hwmon")) {
        if (chip.rfind("hwmon", 0) != 0) continue;
        const std::string base = "/sys/class/hwmon/" + chip + "/";
        for (const auto& file : entries(base.c_str()))
            if (file.find("_input") != std::string::npos) out.push_back(base + file);
    }
    return out;
}

// Lists a folder without keeping anything: the cost of looking.
void look_at(const char* folder) {
    DIR* d = ::opendir(folder);
    if (!d) return;
    while (auto* e = ::readdir(d)) benchmark::DoNotOptimize(e);
    ::closedir(d);
}

class MinimalReads {
public:
    MinimalReads()
        : _stat("/proc/stat"),
          _meminfo("/proc/meminfo"),
          _diskstats("/proc/diskstats"),
          _cpuinfo("/proc/cpuinfo"),
          _vmstat("/proc/vmstat"),
          _buf(1 << 16) {
        // The stall and limit counters: pressure files, each CPU's throttle counter, the RAPL limits.
        for (const char* f : {"/proc/pressure/cpu", "/proc/pressure/io", "/proc/pressure/memory"})
            _pressure.emplace_back(f);
        for (const auto& c : entries("/sys/devices/system/cpu"))
            if (c.rfind("cpu", 0) == 0 && c.size() > 3 && c[3] >= '0' && c[3] <= '9')
                _throttle.emplace_back("/sys/devices/system/cpu/" + c + "/thermal_throttle/core_throttle_count");
        for (const auto& z : entries("/sys/class/powercap"))
            _rapl.emplace_back("/sys/class/powercap/" + z + "/constraint_0_power_limit_uw");
        for (const auto& f : hwmon_inputs()) _hwmon.emplace_back(f);
        // The clock: cpufreq's policies where there, else /proc/cpuinfo.
        for (const auto& p : entries("/sys/devices/system/cpu/cpufreq"))
            if (p.rfind("policy", 0) == 0)
                _cpufreq.emplace_back("/sys/devices/system/cpu/cpufreq/" + p + "/scaling_cur_freq");
        // The link: each interface's state and speed.
        for (const auto& i : entries("/sys/class/net")) {
            _operstate.emplace_back("/sys/class/net/" + i + "/operstate");
            _speed.emplace_back("/sys/class/net/" + i + "/speed");
        }
    }
    void poll() {
        _stat.read_once(_buf);  // the first line is the whole need; one read
        _meminfo.read_to_end(_buf);
        _diskstats.read_to_end(_buf);
        for (const auto& f : _hwmon) f.read_once(_buf);
        for (const auto& f : _pressure) f.read_once(_buf);
        _vmstat.read_to_end(_buf);
        for (const auto& f : _throttle) f.read_once(_buf);
        if (_n % 10 == 0) {  // every 5 s
            for (const auto& f : _rapl) f.read_once(_buf);
            if (_cpufreq.empty()) _cpuinfo.read_to_end(_buf);
            for (const auto& f : _cpufreq) f.read_once(_buf);
        }
        if (_n % 6 == 0) {  // every 3 s: are there new sensor devices?
            look_at("/sys/class/hwmon");
            look_at("/sys/class/drm");
        }
        if (_n % 8 == 0) {  // every 4 s: the network link
            look_at("/sys/class/net");
            for (const auto& f : _operstate) f.read_once(_buf);
            for (const auto& f : _speed) f.read_once(_buf);
        }
        if (_n % 3 == 0) walk();  // every 1.5 s
        ++_n;
    }

    void walk_only() { walk(); }

private:
    // Every process's stat file, kept open from one walk to the next (a
    // pread at offset 0 makes the content anew); gone processes' closed.
    void walk() {
        int dirfd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = ::fdopendir(::dup(dirfd));
        char rel[300];
        ++_generation;
        while (auto* e = ::readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            long pid = std::atol(e->d_name);
            // A pid seen for the first time has no descriptor yet (-1, not
            // the 0 a default pair would hold: that is standard input).
            auto& slot = _pids.try_emplace(pid, -1, 0u).first->second;
            slot.second = _generation;
            if (slot.first >= 0 && ::pread(slot.first, _buf.data(), 4096, 0) > 0) continue;
            if (slot.first >= 0) ::close(slot.first);
            std::snprintf(rel, sizeof rel, "%s/stat", e->d_name);
            slot.first = ::openat(dirfd, rel, O_RDONLY | O_CLOEXEC);
            if (slot.first >= 0) benchmark::DoNotOptimize(::pread(slot.first, _buf.data(), 4096, 0));
        }
        ::closedir(d);
        ::close(dirfd);
        for (auto it = _pids.begin(); it != _pids.end();) {
            if (it->second.second == _generation) {
                ++it;
                continue;
            }
            if (it->second.first >= 0) ::close(it->second.first);
            it = _pids.erase(it);
        }
    }
    Kept _stat, _meminfo, _diskstats, _cpuinfo, _vmstat;
    std::vector<Kept> _hwmon, _cpufreq, _operstate, _speed, _pressure, _throttle, _rapl;
    std::vector<char> _buf;
    unsigned _n = 0;
    std::unordered_map<long, std::pair<int, unsigned>> _pids;  // pid → (kept stat descriptor, last walk)
    unsigned _generation = 0;
};

struct Figures {
    std::vector<double> cpu_us, wall_us;
    double mean_cpu() const {
        double s = 0;
        for (double v : cpu_us) s += v;
        return cpu_us.empty() ? 0 : s / static_cast<double>(cpu_us.size());
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    static double max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

template <class F>
void timed(F&& f, Figures& into) {
    double c0 = thread_cpu_us(), w0 = wall_us();
    f();
    into.cpu_us.push_back(thread_cpu_us() - c0);
    into.wall_us.push_back(wall_us() - w0);
}

void real_cadence(int polls) {
    velmora::telemetry::MetricsCollector collector(500, false, false);
    MinimalReads minimal;
    collector._poll_once();  // the first poll opens the sensor tree
    minimal.poll();
    Figures poll, raw;
    auto next = std::chrono::steady_clock::now();
    std::vector<double> periods;
    double last_start = 0;
    for (int i = 0; i < polls; ++i) {
        next += std::chrono::milliseconds(500);
        std::this_thread::sleep_until(next - std::chrono::milliseconds(250));
        timed([&] { minimal.poll(); }, raw);
        std::this_thread::sleep_until(next);
        double start = wall_us();
        if (i > 0) periods.push_back((start - last_start) / 1e3);
        last_start = start;
        timed([&] { benchmark::DoNotOptimize(collector._poll_once()); }, poll);
    }
    if (std::getenv("VELMORA_BENCH_TRACE")) {
        for (std::size_t i = 0; i < poll.cpu_us.size(); ++i)
            std::printf("  #%-4zu poll %8.1f us  minimal %8.1f us\n", i, poll.cpu_us[i], raw.cpu_us[i]);
    }
    std::printf("real cadence, %d polls 500 ms apart (CPU time of the calling thread per poll):\n", polls);
    std::printf("  poll           mean %8.1f us  median %8.1f us  | wall median %8.1f us  max %8.1f us\n",
                poll.mean_cpu(), Figures::median(poll.cpu_us), Figures::median(poll.wall_us),
                Figures::max(poll.wall_us));
    std::printf("  minimal reads  mean %8.1f us  median %8.1f us  | wall median %8.1f us  max %8.1f us\n",
                raw.mean_cpu(), Figures::median(raw.cpu_us), Figures::median(raw.wall_us), Figures::max(raw.wall_us));
    if (raw.mean_cpu() > 0)
        std::printf("  poll / minimal reads = %.2f (mean CPU per poll; target at most 1.20)\n",
                    poll.mean_cpu() / raw.mean_cpu());
    auto over = std::count_if(poll.wall_us.begin(), poll.wall_us.end(), [](double us) { return us > 15000.0; });
    std::printf("  polls over 15 ms (wall): %d of %d\n", static_cast<int>(over), polls);
    std::printf("  poll period: median %.2f ms, max %.2f ms\n", Figures::median(periods), Figures::max(periods));
    std::fflush(stdout);
}

void BM_PollOnce_TightLoop(benchmark::State& state) {
    // Not started: the background sources (ping, thermal zones, nvidia-smi)
    // hand over their cached values exactly as they do in a running poll.
    velmora::telemetry::MetricsCollector collector(500, false, false);
    collector._poll_once();
    for (auto _ : state) {
        auto snap = collector._poll_once();
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_PollOnce_TightLoop)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One process walk (list, names, CPU times) beside the bare stat reads of the
// same processes through kept descriptors.
void BM_ProcessWalk(benchmark::State& state) {
    auto& table = velmora::platform::system_process_table();
    auto all = [](long long, std::string_view) { return true; };
    table.snapshot(all);
    for (auto _ : state) benchmark::DoNotOptimize(table.snapshot(all));
}
BENCHMARK(BM_ProcessWalk)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ProcessWalkMinimal(benchmark::State& state) {
    MinimalReads minimal;
    minimal.walk_only();
    for (auto _ : state) minimal.walk_only();
}
BENCHMARK(BM_ProcessWalkMinimal)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    int polls = 30;
    if (const char* env = std::getenv("VELMORA_BENCH_POLLS")) polls = std::max(3, std::atoi(env));
    real_cadence(polls);
    std::printf("tight loop (back to back, the 1.5 s caches mostly hit; not the cost in use):\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
