#pragma once
// The folder of recorded sessions: one file per session, an index of their
// summaries, and the size caps (oldest removed first).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_analysis.hpp"
#include "session/session_file.hpp"
#include "session/session_stats.hpp"

namespace velmora::session {

// What the Sessions list and the baselines need of a session, kept in index.json.
struct SessionSummary {
    std::string file;  // file name inside the folder
    std::string game;
    std::string source;     // "recorded", "mangohud", "presentmon"
    double started_at = 0;  // s since the epoch
    double ended_at = 0;    // s since the epoch
    double duration_s = 0;  // s
    long long frames = 0;
    std::optional<double> avg_fps;           // FPS, frames ÷ time
    std::optional<double> low_1pct_fps;      // FPS, percentile definition
    std::optional<double> hitches_per_hour;  // 1/h
    std::optional<double> ping_ms;           // ms
    int hitches = 0;
    int fps_drops = 0;
    bool operator==(const SessionSummary&) const = default;
};

SessionSummary summarize(const Session& session, const SessionStats& stats, std::string file);

class SessionStore {
public:
    explicit SessionStore(std::filesystem::path folder);
    const std::filesystem::path& folder() const { return _folder; }

    // A new file name for a session starting at `started_at`: session-<ms>.vses.
    std::filesystem::path new_file(double started_at) const;
    // Index entries whose files still exist, newest first.
    std::vector<SessionSummary> list() const;
    // Adds or replaces (same file) an entry.
    bool put(const SessionSummary& summary);
    // Files of this folder without an index entry (a session cut off by a crash)
    // get one, read from the file itself.
    void recover(const DetectorSettings& settings);
    // Session files, oldest first, with their sizes in bytes.
    std::vector<std::pair<std::filesystem::path, std::uint64_t>> files() const;
    // Removes the oldest session files until the total is at most `cap_bytes`,
    // never `keep`. Returns the removed files.
    std::vector<std::filesystem::path> enforce_total_cap(std::uint64_t cap_bytes,
                                                         const std::filesystem::path& keep = {});
    // Every session file and the index; `keep` (a session being written) stays.
    void remove_all(const std::filesystem::path& keep = {});

private:
    std::vector<SessionSummary> _read_index() const;
    bool _write_index(const std::vector<SessionSummary>& items) const;
    std::filesystem::path _folder;
};

// Reads, analyses and summarises one session file and puts it in the index.
std::optional<SessionSummary> index_session(SessionStore& store, const std::filesystem::path& file,
                                            const DetectorSettings& settings);

}  // namespace velmora::session
