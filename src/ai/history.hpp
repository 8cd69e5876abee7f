#pragma once
// The persistent analysis history: every AI analysis, answered question and
// network test, newest first, in analysis_history.json beside config.json.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"

namespace velmora::ai {

// The figures of the detector event an analysis answered, each in its own
// unit; all absent for every other kind.
struct EventFigures {
    // "fps_drop"
    std::optional<double> fps_before{};  // FPS, the baseline
    std::optional<double> fps_after{};   // FPS, during the drop
    std::optional<double> drop_pct{};    // %, (before - after) / before * 100
    // "hitch"
    std::optional<double> baseline_frame_time_ms{};  // ms, median frame time before the spike
    std::optional<double> spike_frame_time_ms{};     // ms, the spike's frame time
    std::optional<double> spike_ratio{};             // spike / baseline frame time (2.7, not 270)

    static EventFigures of_fps_drop(std::optional<double> baseline_fps, std::optional<double> during_fps,
                                    std::optional<double> pct);
    static EventFigures of_hitch(std::optional<double> baseline_ms, std::optional<double> spike_ms,
                                 std::optional<double> ratio);
    bool operator==(const EventFigures&) const = default;
};

// The three numbers the history file and its export keep for an event, under
// the keys "fps_before", "fps_after" and "drop_pct" whatever the kind: a
// hitch's two frame times (ms) and its ratio x 100 go in those same keys.
struct StoredFigures {
    std::optional<double> fps_before;
    std::optional<double> fps_after;
    std::optional<double> drop_pct;
};
StoredFigures stored_figures(std::string_view kind, const EventFigures& figures);
EventFigures figures_from_stored(std::string_view kind, const StoredFigures& stored);

struct AnalysisRecord {
    std::string id;          // 12 lower-case hex characters
    double timestamp = 0.0;  // creation time, seconds since the epoch
    std::string game;        // game process name, or "—"
    std::string kind;        // "manual", "chat", "fps_drop", "hitch", "speed_test", "ping_test"
    std::string source;      // label of the source that answered, a tool name, or "error"
    std::string text;        // trimmed; analysis kinds end with the tip line
    EventFigures figures;    // detector events only

    // A new record with a fresh id and the current time; game trimmed ("—" when
    // empty), text trimmed, the rest unchanged.
    static AnalysisRecord create(std::string_view game, std::string_view kind, std::string_view source,
                                 std::string_view text, const EventFigures& figures = {},
                                 const common::Clock& clock = common::system_clock());

    bool operator==(const AnalysisRecord&) const = default;
};

// The first 12 hex characters of a random (version 4) UUID.
std::string new_record_id();

// analysis_history.json in the folder of the given configuration file.
std::filesystem::path history_path(const std::filesystem::path& config_file);

class AnalysisHistory {
public:
    // Loads `file` at once. The controller passes config::history_path().
    explicit AnalysisHistory(std::filesystem::path file, std::size_t max_items = 200,
                             const common::Clock& clock = common::system_clock());

    std::size_t max_items() const { return _max_items; }
    const std::filesystem::path& path() const { return _path; }
    // What the last load found wrong with the file. A torn tail (a write cut
    // short) loses only the record it cut: every complete record before it is
    // kept, `recovered` counts them.
    struct LoadNote {
        bool damaged = false;       // the file was not a whole, valid history
        std::size_t recovered = 0;  // records kept from a damaged file
    };
    const LoadNote& load_note() const { return _note; }

    // A copy of the list, newest first.
    std::vector<AnalysisRecord> items() const { return _items; }

    // Replaces the list with the file's content. A missing file gives an empty
    // list; an unreadable or malformed file gives an empty list and is copied to
    // analysis_history.json.bad before the next write; a record whose values
    // cannot be converted is skipped (and the file kept aside the same way).
    void load();
    // Writes the whole list atomically; false when the write failed (the list in
    // memory is unchanged either way).
    bool save();
    // Puts the record in front, drops the oldest beyond max_items, saves.
    AnalysisRecord add(AnalysisRecord record);
    void clear();

    // The file text for a list of records (JSON array, two-space indent, no
    // final line break, platform line endings).
    static std::string render(const std::vector<AnalysisRecord>& records);

private:
    void _keep_bad_copy();

    std::filesystem::path _path;
    std::size_t _max_items;
    const common::Clock& _clock;
    std::vector<AnalysisRecord> _items;
    bool _keep_aside = false;  // the file on disk holds something load could not use
    LoadNote _note;
};

}  // namespace velmora::ai
