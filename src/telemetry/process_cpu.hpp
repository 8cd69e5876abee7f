#pragma once
// Estimates each process's CPU share between two samples and keeps the
// heaviest ones for the snapshot's top-processes line.
#include <cstdint>
#include <unordered_map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "telemetry/source_records.hpp"
#include "common/clock.hpp"
#include "platform/process_table.hpp"

namespace velmora::telemetry {

class ProcessCpuMonitor {
public:
    static constexpr double CACHE_S = 1.5;     // s (wall clock) a top list is reused
    static constexpr double MIN_PCT = 0.5;     // % below which a process is not ranked
    static constexpr double MAX_PCT = 6400.0;  // % cap (64 logical processors)

    explicit ProcessCpuMonitor(platform::ProcessTable& table = platform::system_process_table(),
                               const common::Clock& clock = common::system_clock());

    // The `top_n` heaviest processes (percent of one logical processor),
    // heaviest first; empty on the first call. Never throws.
    std::vector<ProcessCpuSample> poll(int top_n = 5, const std::optional<std::set<long long>>& exclude_pids = std::nullopt);

    // Lower-cased names never ranked.
    const std::set<std::string>& skip_names() const { return _skip; }

private:
    struct Previous {
        std::uint64_t cpu_100ns;  // kernel + user time, 100 ns units
        std::int64_t clock_ns;    // monotonic clock when taken, ns
    };

    platform::ProcessTable& _table;
    const common::Clock& _clock;
    std::set<std::string> _skip;
    std::unordered_map<long long, Previous> _previous;
    std::optional<std::vector<ProcessCpuSample>> _top;
    double _top_time = 0;  // wall clock s when _top was computed
};

}  // namespace velmora::telemetry
