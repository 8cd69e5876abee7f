#pragma once
// `velmora --analyse FILE [--json]`: a recording, a MangoHud log or a
// PresentMon capture through the same detectors and offline analyser as a
// live session; the run's statistics and each event, as text in the UI
// language or as JSON. Exit 0 when the file was read, 2 with one line on
// standard error when it was not.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "session/log_import.hpp"
#include "session/session_stats.hpp"

namespace velmora::session {

// Absent when the arguments do not ask for an analysis.
std::optional<int> run_analyse_command(const std::vector<std::string>& args, const config::Settings& settings,
                                       std::ostream& out, std::ostream& err);

// The parts, for the window and the tests.
std::string analysis_text(const Session& session, const SessionStats& stats, const std::vector<SessionEvent>& events,
                          const LoadResult& load, std::string_view lang);
std::string analysis_json(const Session& session, const SessionStats& stats, const std::vector<SessionEvent>& events,
                          const LoadResult& load);
// "12.3 s" from a session's start.
double event_offset_s(const Session& session, const SessionEvent& event);

}  // namespace velmora::session
