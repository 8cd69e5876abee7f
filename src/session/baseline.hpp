#pragma once
// Per-game baselines: once a game has BASELINE_MIN_SESSIONS earlier recorded
// sessions, a new one is compared with their median (per figure: average
// FPS, 1 % low, hitches per hour, ping). A figure that differs from the
// median by more than its threshold is named in a short note.
//
// Thresholds: average FPS and 1 % low BASELINE_FPS_PCT (15 %); ping 15 % and at
// least BASELINE_PING_MS (5 ms); hitches per hour 15 % and at least
// BASELINE_HITCHES_PER_HOUR (6/h), so that one hitch more in a short session
// says nothing. Sessions shorter than BASELINE_MIN_DURATION_S neither count
// towards a baseline nor get compared.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_store.hpp"

namespace velmora::session {

inline constexpr std::size_t BASELINE_MIN_SESSIONS = 3;
inline constexpr double BASELINE_FPS_PCT = 15.0;          // % of the median
inline constexpr double BASELINE_PING_MS = 5.0;           // ms
inline constexpr double BASELINE_HITCHES_PER_HOUR = 6.0;  // 1/h
inline constexpr double BASELINE_MIN_DURATION_S = 60.0;   // s

struct BaselineFinding {
    std::string metric;   // "avg_fps", "low_1pct", "hitches_per_hour", "ping"
    double value = 0;     // this session's figure
    double usual = 0;     // the median of the earlier sessions
    double diff_pct = 0;  // (value − usual) ÷ usual × 100
    bool worse = false;
};

struct BaselineNote {
    std::vector<BaselineFinding> findings;
    std::string text;  // in the language asked for, one line
};

// `earlier`: any sessions; those of other games, the current one itself and
// short ones are left out here.
std::optional<BaselineNote> compare_with_baseline(const SessionSummary& current,
                                                  const std::vector<SessionSummary>& earlier, std::string_view lang);

}  // namespace velmora::session
