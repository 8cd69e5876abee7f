#pragma once
// Estimates each process's CPU share between two samples and keeps the
// heaviest ones for the snapshot's top-processes line.
#include <cstdint>
#include <unordered_map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "telemetry/source_records.hpp"
#include "common/clock.hpp"
#include "platform/process_table.hpp"

namespace velmora::telemetry {

class ProcessCpuMonitor {
public:
    static constexpr double CACHE_S = 1.5;  // s (wall clock) a top list is reused
    // s a walk or share counts as due before its mark: the polls come on a
    // grid of their own (every 0.5 s), and a poll a hair before the mark
    // would otherwise put it off by a whole poll (a 2 s cadence).
    static constexpr double DUE_SLACK_S = 0.05;
    static constexpr double MIN_PCT = 0.5;     // % below which a process is not ranked
    static constexpr double MAX_PCT = 6400.0;  // % cap (64 logical processors)
    // Shares of the processes whose CPU times are read ahead between two
    // walks (one third each 0.5 s at the 1.5 s cadence): the walk itself
    // reads the first share and the processes new to it.
    static constexpr std::size_t READ_AHEAD_PARTS = 3;
    // Below this many processes a walk is short (about 2 ms at 200) and
    // splitting it would only add the cost of three starts to one.
    static constexpr std::size_t READ_AHEAD_MIN_PROCESSES = 500;

    explicit ProcessCpuMonitor(platform::ProcessTable& table = platform::system_process_table(),
                               const common::Clock& clock = common::system_clock());

    // The `top_n` heaviest processes (percent of one logical processor),
    // heaviest first; empty on the first call. Never throws.
    std::vector<ProcessCpuSample> poll(int top_n = 5,
                                       const std::optional<std::set<long long>>& exclude_pids = std::nullopt);

    // Lower-cased names never ranked.
    const std::set<std::string>& skip_names() const { return _skip; }

    // The process list of the latest walk, in snapshot order, with the
    // lower-cased names beside it. A list older than CACHE_S is walked again,
    // and that walk's CPU times serve the next poll() that needs a sample:
    // game detection and the ranking share one walk per CACHE_S.
    struct Listing {
        std::vector<std::pair<long long, std::string>> processes;
        std::vector<std::string> lowered;
        std::vector<std::uint8_t> hinted;  // has_game_hint(lowered[i]): one match per walk for every memo
        bool fresh = false;                // walked by this call
        std::uint64_t generation = 0;      // changes with every walk and every forget()
    };
    const Listing& processes();
    // Drops a process found gone since the walk.
    void forget(long long pid);
    platform::ProcessTable& table() { return _table; }

    // The game found in the listing of `generation` for these preferred
    // names, remembered so that the polls between two walks do not match
    // every name against the hints again.
    struct GameMemo {
        std::uint64_t generation = 0;
        std::vector<std::string> preferred;
        std::optional<std::pair<long long, std::string>> found;
    };
    std::vector<GameMemo>& game_memos() { return _game_memos; }

private:
    struct Previous {
        std::uint64_t cpu_100ns = 0;  // kernel + user time, 100 ns units
        std::int64_t clock_ns = 0;    // monotonic clock when taken, ns
    };

    platform::ProcessTable& _table;
    const common::Clock& _clock;
    std::set<std::string> _skip;
    std::vector<std::pair<long long, Previous>> _previous;  // sorted by pid
    std::uint64_t _skip_lengths = 0;                        // bit n: a skipped name of n bytes
    struct Walk {
        std::vector<platform::ProcessSnapshotEntry> entries;
        std::int64_t clock_ns = 0;  // monotonic clock when taken, ns
        double wall = 0;            // wall clock s when taken
    };
    bool due(double since_wall, double now_wall) const;
    void read_ahead_due(double now_wall);
    Walk walk(const std::optional<std::set<long long>>& exclude_pids);
    bool wanted(long long pid, std::string_view name, const std::optional<std::set<long long>>& exclude_pids) const;
    void keep_listing(const Walk& w);

    std::optional<std::vector<ProcessCpuSample>> _top;
    double _top_time = 0;  // wall clock s when _top was computed
    Listing _listing;
    double _listing_time = 0;     // wall clock s of the walk behind _listing
    std::size_t _read_ahead = 0;  // shares read ahead since that walk (the walk's own counts as 1)
    bool _have_listing = false;
    std::optional<Walk> _pending;  // taken by processes(), not yet ranked
    std::vector<GameMemo> _game_memos;
};

// A running game (find_game_in's order) from the monitor's listing: between
// two walks the game found is followed by its pid alone, and one that has
// exited is dropped from the listing. Never throws.
std::optional<std::pair<long long, std::string>> find_followed_game(ProcessCpuMonitor& monitor,
                                                                    const std::vector<std::string>& preferred);

}  // namespace velmora::telemetry
