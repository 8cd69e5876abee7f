#pragma once
// The process list and the heuristic that finds a running game.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process_table.hpp"

namespace velmora::telemetry {

// Parts of lower-cased executable names that mark a game, in this order.
inline constexpr std::array<std::string_view, 20> GAME_HINTS = {
    "tslgame", "pubg",      "fortnite",  "r5apex", "cs2",       "csgo",  "valorant",          "gta5",
    "gtav",    "rdr2",      "cod",       "mw_",    "overwatch", "dota2", "league of legends", "leagueclient",
    "javaw",   "eldenring", "cyberpunk", "witcher"};

// (pid, executable name) of every process, in the order of the system snapshot.
std::vector<std::pair<long long, std::string>> list_processes(
    platform::ProcessTable& table = platform::system_process_table());

// A running game: a preferred name (case-insensitive) first, then TslGame,
// then the first name holding a hint (anti-cheat companions excluded). A code
// editor is never the game, not even as a preferred name; and "cod" (Call of
// Duty: cod.exe, cod22-cod.exe, CoDWaW.exe, CoD2MP_s.exe) does not count where
// it begins "code" or "codium" (Code.exe, VSCodium.exe, encoder.exe).
std::optional<std::pair<long long, std::string>> find_game_process(
    const std::optional<std::vector<std::string>>& preferred = std::nullopt,
    platform::ProcessTable& table = platform::system_process_table());

// True for the executables of code editors and IDEs (lower-cased or not).
bool is_code_editor(std::string_view executable_name);

// Whether the lower-cased name holds the hint, by the rules above.
bool name_has_game_hint(std::string_view lowered_name, std::string_view hint);
// Whether the lower-cased name holds any of the hints, by the rules above.
bool has_game_hint(std::string_view lowered_name);

// The same heuristic over a list already taken.
std::optional<std::pair<long long, std::string>> find_game_in(
    const std::vector<std::pair<long long, std::string>>& processes,
    const std::optional<std::vector<std::string>>& preferred);
// The same, with the lower-cased names already at hand (`lowered[i]` is
// processes[i]'s name lower-cased).
std::optional<std::pair<long long, std::string>> find_game_in(
    const std::vector<std::pair<long long, std::string>>& processes, const std::vector<std::string>& lowered,
    const std::optional<std::vector<std::string>>& preferred);
// The same, with has_game_hint() of each name at hand as well (`hinted[i]`
// non-zero where processes[i]'s name holds a hint).
std::optional<std::pair<long long, std::string>> find_game_in(
    const std::vector<std::pair<long long, std::string>>& processes, const std::vector<std::string>& lowered,
    const std::vector<std::uint8_t>& hinted, const std::optional<std::vector<std::string>>& preferred);

}  // namespace velmora::telemetry
