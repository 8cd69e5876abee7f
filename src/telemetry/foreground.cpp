#include "telemetry/foreground.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {

std::optional<long long> get_foreground_pid(platform::ProcessTable& table) {
    try {
        auto pid = table.foreground_pid();
        if (!pid || *pid == 0) return std::nullopt;
        return pid;
    } catch (...) {
        common::log_caught("foreground get_foreground_pid");
        return std::nullopt;
    }
}

std::optional<std::string> get_process_name(long long pid, platform::ProcessTable& table) {
    if (pid <= 0) return std::nullopt;
    try {
        return table.process_name(pid);
    } catch (...) {
        common::log_caught("foreground get_process_name");
        return std::nullopt;
    }
}

std::pair<std::optional<long long>, std::optional<std::string>> get_foreground_process(platform::ProcessTable& table) {
    auto pid = get_foreground_pid(table);
    if (!pid) return {std::nullopt, std::nullopt};
    return {pid, get_process_name(*pid, table)};
}

}  // namespace velmora::telemetry
