#include "telemetry/process_enum.hpp"

#include "common/text.hpp"
#include "common/log.hpp"

namespace velmora::telemetry {

std::vector<std::pair<long long, std::string>> list_processes(platform::ProcessTable& table) {
    std::vector<std::pair<long long, std::string>> out;
    try {
        for (auto& e : table.list_processes())
            if (e.pid != 0 && !e.name.empty()) out.emplace_back(e.pid, std::move(e.name));
    } catch (...) {
        common::log_caught("process_enum list_processes");
        out.clear();
    }
    return out;
}

std::optional<std::pair<long long, std::string>> find_game_in(
    const std::vector<std::pair<long long, std::string>>& processes,
    const std::optional<std::vector<std::string>>& preferred) {
    std::vector<std::string> lowered;
    lowered.reserve(processes.size());
    for (const auto& p : processes) lowered.push_back(common::lower(p.second));
    return find_game_in(processes, lowered, preferred);
}

std::optional<std::pair<long long, std::string>> find_game_in(
    const std::vector<std::pair<long long, std::string>>& processes, const std::vector<std::string>& lowered,
    const std::optional<std::vector<std::string>>& preferred) {
    if (lowered.size() != processes.size()) return find_game_in(processes, preferred);
    if (preferred && !preferred->empty()) {
        std::vector<std::string> wanted;
        for (const auto& n : *preferred) wanted.push_back(common::lower(n));
        for (std::size_t i = 0; i < processes.size(); ++i)
            for (const auto& w : wanted)
                if (lowered[i] == w) return processes[i];
    }
    for (std::size_t i = 0; i < processes.size(); ++i)
        if (common::starts_with(lowered[i], "tslgame") && !common::ends_with(lowered[i], "_be.exe"))
            return processes[i];
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const auto& n = lowered[i];
        // Anti-cheat companions carry the game's name but are not the game.
        if (common::ends_with(n, "_be.exe") || common::contains(n, "easyanticheat") || common::contains(n, "battleye"))
            continue;
        for (auto hint : GAME_HINTS)
            if (common::contains(n, hint)) return processes[i];
    }
    return std::nullopt;
}

std::optional<std::pair<long long, std::string>> find_game_process(
    const std::optional<std::vector<std::string>>& preferred, platform::ProcessTable& table) {
    try {
        return find_game_in(list_processes(table), preferred);
    } catch (...) {
        common::log_caught("process_enum find_game_process");
        return std::nullopt;
    }
}

}  // namespace velmora::telemetry
