#pragma once
// A session as CSV: its frames in PresentMon's classic column layout (the
// layout frame-time analysis tools read) and its polls, one row per poll.
#include <filesystem>
#include <optional>
#include <string>

#include "session/session_file.hpp"

namespace velmora::session {

inline constexpr const char* PRESENTMON_HEADER =
    "Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,AllowsTearing,PresentMode,Dropped,"
    "TimeInSeconds,MsBetweenPresents,MsBetweenDisplayChange,MsInPresentAPI,MsUntilRenderComplete,MsUntilDisplayed";

// Frames: TimeInSeconds counts from the session's start; columns we do not
// know are "NA", as PresentMon writes them. A session without frames gives one
// row per poll with the poll's frame time.
std::string frames_csv(const Session& session);
std::string polls_csv(const Session& session);

// Writes <base>_frames.csv and <base>_polls.csv atomically; absent on success,
// else a short English reason.
std::optional<std::string> export_session_csv(const Session& session, const std::filesystem::path& base);

}  // namespace velmora::session
