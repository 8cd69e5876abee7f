#include "telemetry/process_cpu.hpp"

#include <algorithm>
#include <cmath>

#include "common/text.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {
namespace {

std::vector<ProcessCpuSample> without(const std::vector<ProcessCpuSample>& list,
                                      const std::optional<std::set<long long>>& exclude) {
    std::vector<ProcessCpuSample> out;
    for (const auto& s : list)
        if (!exclude || !exclude->count(s.pid)) out.push_back(s);
    return out;
}

}  // namespace

ProcessCpuMonitor::ProcessCpuMonitor(platform::ProcessTable& table, const common::Clock& clock)
    : _table(table),
      _clock(clock),
      // "velmora": our executable's name on Linux.
      _skip{"memory compression", "system idle process", "idle", "system", "registry", "velmora.exe", "velmora"} {}

std::vector<ProcessCpuSample> ProcessCpuMonitor::poll(int top_n, const std::optional<std::set<long long>>& exclude_pids) {
    try {
        double now_wall = _clock.wall();
        // A wall clock set back (time sync) must not freeze the list for as long.
        double age = now_wall - _top_time;
        if (_top && age >= 0 && age < CACHE_S) return without(*_top, exclude_pids);

        auto clock_ns = static_cast<std::int64_t>(std::llround(_clock.monotonic() * 1e9));
        auto sampled = _table.sample_cpu_times([&](long long pid, std::string_view name) {
            if (pid <= 4) return false;
            if (exclude_pids && exclude_pids->count(pid)) return false;
            return !_skip.count(common::lower(name));
        });

        std::vector<ProcessCpuSample> ranked;
        std::unordered_map<long long, Previous> next;
        next.reserve(sampled.size());
        for (auto& s : sampled) {
            next[s.pid] = {s.cpu_100ns, clock_ns};
            auto prev = _previous.find(s.pid);
            if (prev == _previous.end()) continue;
            std::int64_t d_clock = clock_ns - prev->second.clock_ns;
            if (d_clock <= 0 || s.cpu_100ns < prev->second.cpu_100ns) continue;
            double d_cpu = static_cast<double>(s.cpu_100ns - prev->second.cpu_100ns);
            // Δcpu in 100 ns units over Δclock in ns, in percent of one processor.
            double share = d_cpu * 100.0 * 100.0 / static_cast<double>(d_clock);
            if (share < MIN_PCT) continue;
            ranked.push_back({std::move(s.name), s.pid, std::min(share, MAX_PCT)});
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const ProcessCpuSample& a, const ProcessCpuSample& b) { return a.cpu_pct > b.cpu_pct; });
        _previous = std::move(next);
        if (top_n < 0) top_n = 0;
        if (ranked.size() > static_cast<std::size_t>(top_n)) ranked.resize(static_cast<std::size_t>(top_n));
        _top = ranked;
        _top_time = now_wall;
        return ranked;
    } catch (...) {
        common::log_caught("process_cpu poll");
        return {};
    }
}

}  // namespace velmora::telemetry
