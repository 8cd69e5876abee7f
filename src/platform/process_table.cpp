#include "platform/process_table.hpp"

#include <unordered_map>

namespace velmora::platform {

// Two passes where listing and opening a process are separate calls; the
// list keeps its snapshot order.
std::vector<ProcessSnapshotEntry> ProcessTable::snapshot(
    const std::function<bool(long long pid, std::string_view name)>& want_cpu) {
    std::vector<ProcessSnapshotEntry> out;
    auto listed = list_processes();
    out.reserve(listed.size());
    for (auto& e : listed) out.push_back({e.pid, std::move(e.name), std::nullopt, std::nullopt});
    auto times = sample_cpu_times(want_cpu);
    std::unordered_map<long long, std::uint64_t> by_pid;
    by_pid.reserve(times.size());
    for (const auto& t : times) by_pid.emplace(t.pid, t.cpu_100ns);
    for (auto& e : out) {
        auto it = by_pid.find(e.pid);
        if (it != by_pid.end()) e.cpu_100ns = it->second;
    }
    return out;
}

}  // namespace velmora::platform
