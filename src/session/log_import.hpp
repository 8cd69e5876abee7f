#pragma once
// Reading a gamer's existing logs as sessions: MangoHud's per-frame CSV and a
// PresentMon capture, plus our own recordings, behind one entry.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_file.hpp"

namespace velmora::session {

// Why a file could not be taken, as a catalogue key of one sentence.
enum class LoadError { NONE, UNREADABLE, NOT_A_LOG, NO_FRAMES };
const char* message_key(LoadError error);

struct LoadResult {
    std::optional<Session> session;
    LoadError error = LoadError::NONE;
    long long skipped_rows = 0;            // malformed rows left out
    std::vector<long long> skipped_lines;  // 1-based line numbers of the first of them
    std::uint64_t dropped_bytes = 0;       // recordings: the torn tail left out, bytes
};
inline constexpr std::size_t MAX_LISTED_LINES = 10;

// Polls are made on this grid from per-frame logs, as the collector polls, s.
inline constexpr double IMPORT_POLL_STEP_S = 0.5;
// A frame that ends more than this after the one before is taken for a damaged
// row and left out (the live reader's limit for one frame), s.
inline constexpr double MAX_FRAME_GAP_S = 10.0;
// Frames past this much of a log are left out: 12 h, s.
inline constexpr double MAX_IMPORT_SPAN_S = 12.0 * 3600.0;

// MangoHud: two lines of system information, then the column names
// (fps,frametime,…,elapsed), then one row per frame: frame time in µs,
// elapsed in ns since logging began. `file_name` gives the game and the start
// ("vkcube_2026-12-30_02-02-35.csv", local time).
LoadResult import_mangohud(std::string_view text, std::string_view file_name);
// PresentMon CSV (classic, --v1_metrics, current default, --v2_metrics): the
// process with the most frames (the compositor only when nothing else presented).
LoadResult import_presentmon(std::string_view text);
// A recording, a MangoHud log or a PresentMon capture, told apart by content.
LoadResult load_session_file(const std::filesystem::path& file);

// "Skipped 2 malformed rows (lines 5, 9)." in `lang`; empty when none.
std::string skipped_rows_message(const LoadResult& result, std::string_view lang);

}  // namespace velmora::session
