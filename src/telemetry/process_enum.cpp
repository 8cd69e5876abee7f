#include "telemetry/process_enum.hpp"

#include "common/text.hpp"
#include "common/log.hpp"

#include <array>
#include <bit>
#include <cstdint>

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

namespace {

// `stem`: a lower-cased executable name.
bool is_code_editor_lowered(std::string_view stem) {
    if (common::ends_with(stem, ".exe")) stem.remove_suffix(4);
    // VS Code and its builds, VSCodium, and the other editors a player may have open.
    static constexpr std::string_view EDITORS[] = {
        "code",    "code - insiders", "code-insiders", "code-oss",  "codium", "vscodium", "cursor",    "windsurf",
        "zed",     "devenv",          "sublime_text",  "notepad++", "atom",   "idea64",   "pycharm64", "clion64",
        "rider64", "webstorm64",      "codeblocks",    "codelite",  "gvim",   "nvim-qt",  "emacs",     "kate"};
    for (auto e : EDITORS)
        if (stem == e) return true;
    return false;
}

// Whether the lower-cased name holds any of the hints, in one pass over the
// name: at each position only the hints that begin with its letter are tried
// (the game search asks this of every process on every walk).
bool has_game_hint_in(std::string_view n) {
    struct ByFirst {
        std::array<std::uint32_t, 256> masks{};  // bit i: GAME_HINTS[i] begins with this byte
        ByFirst() {
            for (std::size_t i = 0; i < GAME_HINTS.size(); ++i)
                masks[static_cast<unsigned char>(GAME_HINTS[i].front())] |= 1u << i;
        }
    };
    static_assert(GAME_HINTS.size() <= 32);
    static const ByFirst table;
    for (std::size_t at = 0; at < n.size(); ++at) {
        std::uint32_t bits = table.masks[static_cast<unsigned char>(n[at])];
        for (; bits; bits &= bits - 1) {
            const std::string_view hint = GAME_HINTS[static_cast<std::size_t>(std::countr_zero(bits))];
            // name_has_game_hint's "cod" rule, for this one place.
            if (n.compare(at, hint.size(), hint) == 0 && name_has_game_hint(n.substr(at, hint.size() + 3), hint))
                return true;
        }
    }
    return false;
}

}  // namespace

bool is_code_editor(std::string_view executable_name) { return is_code_editor_lowered(common::lower(executable_name)); }

bool name_has_game_hint(std::string_view lowered_name, std::string_view hint) {
    for (auto at = lowered_name.find(hint); at != std::string_view::npos; at = lowered_name.find(hint, at + 1)) {
        if (hint == "cod") {
            // "code…" (Code.exe, encoder.exe, codec hosts) and "codium" are not Call of Duty.
            const std::string_view after = lowered_name.substr(at + hint.size());
            if (common::starts_with(after, "e") || common::starts_with(after, "ium")) continue;
        }
        return true;
    }
    return false;
}

std::optional<std::pair<long long, std::string>> find_game_in(
    const std::vector<std::pair<long long, std::string>>& processes,
    const std::optional<std::vector<std::string>>& preferred) {
    std::vector<std::string> lowered;
    lowered.reserve(processes.size());
    for (const auto& p : processes) lowered.push_back(common::lower(p.second));
    return find_game_in(processes, lowered, preferred);
}

namespace {

// The heuristic over lower-cased names; `hinted(i)` tells whether name i
// holds a hint.
template <class Hinted>
std::optional<std::pair<long long, std::string>> find_game_by(
    const std::vector<std::pair<long long, std::string>>& processes, const std::vector<std::string>& lowered,
    Hinted&& hinted, const std::optional<std::vector<std::string>>& preferred) {
    if (preferred && !preferred->empty()) {
        std::vector<std::string> wanted;
        for (const auto& n : *preferred) wanted.push_back(common::lower(n));
        for (std::size_t i = 0; i < processes.size(); ++i)
            for (const auto& w : wanted)
                if (lowered[i] == w && !is_code_editor_lowered(lowered[i])) return processes[i];
    }
    for (std::size_t i = 0; i < processes.size(); ++i)
        if (common::starts_with(lowered[i], "tslgame") && !common::ends_with(lowered[i], "_be.exe"))
            return processes[i];
    // Runs over every process of every walk: the hints first (most names
    // hold none), the exclusions only for a name that does.
    for (std::size_t i = 0; i < processes.size(); ++i) {
        if (!hinted(i)) continue;
        const auto& n = lowered[i];
        // Anti-cheat companions carry the game's name but are not the game.
        if (common::ends_with(n, "_be.exe") || common::contains(n, "easyanticheat") || common::contains(n, "battleye"))
            continue;
        if (!is_code_editor_lowered(n)) return processes[i];
    }
    return std::nullopt;
}

}  // namespace

bool has_game_hint(std::string_view lowered_name) { return has_game_hint_in(lowered_name); }

std::optional<std::pair<long long, std::string>> find_game_in(
    const std::vector<std::pair<long long, std::string>>& processes, const std::vector<std::string>& lowered,
    const std::optional<std::vector<std::string>>& preferred) {
    if (lowered.size() != processes.size()) return find_game_in(processes, preferred);
    return find_game_by(
        processes, lowered, [&](std::size_t i) { return has_game_hint_in(lowered[i]); }, preferred);
}

std::optional<std::pair<long long, std::string>> find_game_in(
    const std::vector<std::pair<long long, std::string>>& processes, const std::vector<std::string>& lowered,
    const std::vector<std::uint8_t>& hinted, const std::optional<std::vector<std::string>>& preferred) {
    if (hinted.size() != processes.size()) return find_game_in(processes, lowered, preferred);
    if (lowered.size() != processes.size()) return find_game_in(processes, preferred);
    return find_game_by(
        processes, lowered, [&](std::size_t i) { return hinted[i] != 0; }, preferred);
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
