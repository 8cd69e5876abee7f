#include "telemetry/process_cpu.hpp"

#include <algorithm>
#include <cmath>

#include "common/text.hpp"
#include "common/log.hpp"
#include "telemetry/process_enum.hpp"

namespace velmora::telemetry {
namespace {

std::vector<ProcessCpuSample> without(const std::vector<ProcessCpuSample>& list,
                                      const std::optional<std::set<long long>>& exclude) {
    std::vector<ProcessCpuSample> out;
    for (const auto& s : list)
        if (!exclude || !exclude->count(s.pid)) out.push_back(s);
    return out;
}

}  // namespace

ProcessCpuMonitor::ProcessCpuMonitor(platform::ProcessTable& table, const common::Clock& clock)
    : _table(table),
      _clock(clock),
      // "velmora": our executable's name on Linux.
      _skip{"memory compression", "system idle process", "idle", "system", "registry", "velmora.exe", "velmora"} {
    for (const auto& n : _skip) _skip_lengths |= std::uint64_t{1} << n.size();
}

bool ProcessCpuMonitor::due(double since_wall, double now_wall) const {
    // A wall clock set back (time sync) must not freeze a list for as long.
    double age = now_wall - since_wall;
    return age < 0 || age >= CACHE_S - DUE_SLACK_S;
}

bool ProcessCpuMonitor::wanted(long long pid, std::string_view name,
                               const std::optional<std::set<long long>>& exclude_pids) const {
    if (pid <= 4) return false;
    if (exclude_pids && exclude_pids->count(pid)) return false;
    // Asked for every process twice per walk: compare without a lower-cased copy.
    auto same = [](std::string_view lowered, std::string_view n) {
        if (lowered.size() != n.size()) return false;
        for (std::size_t i = 0; i < n.size(); ++i) {
            char c = n[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != lowered[i]) return false;
        }
        return true;
    };
    // Most names have a length no skipped name has: no comparison at all.
    if (name.size() >= 64 || !(_skip_lengths >> name.size() & 1u)) return true;
    for (const auto& skip : _skip)
        if (same(skip, name)) return false;
    return true;
}

// The shares whose time has come since the last walk: share k at k/3 of the
// cadence, on a table large enough for it. A share whose time passed unread (polls slower than 0.5 s) is
// read with the next; whatever is not read ahead, the walk reads.
void ProcessCpuMonitor::read_ahead_due(double now_wall) {
    if (!_have_listing || _listing.processes.size() < READ_AHEAD_MIN_PROCESSES) return;
    const double since = now_wall - _listing_time;
    if (since < 0) return;
    const auto reached =
        static_cast<std::size_t>((since + DUE_SLACK_S) / (CACHE_S / static_cast<double>(READ_AHEAD_PARTS)));
    const std::size_t upto = std::min(reached, READ_AHEAD_PARTS - 1);
    if (_read_ahead > upto) return;
    const auto stamp = static_cast<std::int64_t>(std::llround(_clock.monotonic() * 1e9));
    for (; _read_ahead <= upto; ++_read_ahead) _table.read_ahead(_read_ahead, READ_AHEAD_PARTS, stamp);
}

ProcessCpuMonitor::Walk ProcessCpuMonitor::walk(const std::optional<std::set<long long>>& exclude_pids) {
    Walk w;
    w.wall = _clock.wall();
    w.clock_ns = static_cast<std::int64_t>(std::llround(_clock.monotonic() * 1e9));
    w.entries = _table.snapshot([&](long long pid, std::string_view name) { return wanted(pid, name, exclude_pids); });
    return w;
}

void ProcessCpuMonitor::keep_listing(const Walk& w) {
    _listing.processes.clear();
    _listing.lowered.clear();
    _listing.hinted.clear();
    _listing.processes.reserve(w.entries.size());
    _listing.lowered.reserve(w.entries.size());
    _listing.hinted.reserve(w.entries.size());
    for (const auto& e : w.entries) {
        if (e.pid == 0 || e.name.empty()) continue;
        _listing.processes.emplace_back(e.pid, e.name);
        _listing.lowered.push_back(common::lower(e.name));
        _listing.hinted.push_back(has_game_hint(_listing.lowered.back()) ? 1 : 0);
    }
    _listing_time = w.wall;
    _have_listing = true;
    _read_ahead = 1;  // share 0 is the walk's own
    ++_listing.generation;
}

const ProcessCpuMonitor::Listing& ProcessCpuMonitor::processes() {
    try {
        _listing.fresh = false;
        const double now_wall = _clock.wall();
        if (_have_listing && !due(_listing_time, now_wall)) {
            read_ahead_due(now_wall);
            return _listing;
        }
        // No exclusions yet: they are applied when the walk is ranked.
        auto w = walk(std::nullopt);
        keep_listing(w);
        _listing.fresh = true;
        _pending = std::move(w);
    } catch (...) {
        common::log_caught("process_cpu processes");
    }
    return _listing;
}

void ProcessCpuMonitor::forget(long long pid) {
    for (std::size_t i = 0; i < _listing.processes.size(); ++i) {
        if (_listing.processes[i].first != pid) continue;
        _listing.processes.erase(_listing.processes.begin() + static_cast<std::ptrdiff_t>(i));
        _listing.lowered.erase(_listing.lowered.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < _listing.hinted.size()) _listing.hinted.erase(_listing.hinted.begin() + static_cast<std::ptrdiff_t>(i));
        ++_listing.generation;
        return;
    }
}

std::vector<ProcessCpuSample> ProcessCpuMonitor::poll(int top_n,
                                                      const std::optional<std::set<long long>>& exclude_pids) {
    try {
        double now_wall = _clock.wall();
        if (_top && !due(_top_time, now_wall)) {
            read_ahead_due(now_wall);  // also where the game is named elsewhere and no listing is asked for
            return without(*_top, exclude_pids);
        }

        // The walk game detection took for this round, else a new one.
        Walk w;
        if (_pending && !due(_pending->wall, now_wall)) {
            w = std::move(*_pending);
        } else {
            w = walk(exclude_pids);
            keep_listing(w);
        }
        _pending.reset();
        struct Sampled {
            long long pid;
            std::string name;
            std::uint64_t cpu_100ns;
            std::int64_t clock_ns;  // when it was read: the walk, or the read-ahead before it
        };
        std::vector<Sampled> sampled;
        sampled.reserve(w.entries.size());
        for (auto& e : w.entries)
            if (e.cpu_100ns && wanted(e.pid, e.name, exclude_pids))
                sampled.push_back({e.pid, std::move(e.name), *e.cpu_100ns, e.read_at.value_or(w.clock_ns)});

        std::vector<ProcessCpuSample> ranked;
        // The previous samples are kept sorted by pid: a walk lists /proc in
        // pid order, so the lookups go forward through them (no hashing over
        // thousands of processes); another order is still found by search.
        std::vector<std::pair<long long, Previous>> next;
        next.reserve(sampled.size());
        auto by_pid = [](const std::pair<long long, Previous>& e, long long pid) { return e.first < pid; };
        auto from = _previous.cbegin();
        for (auto& s : sampled) {
            next.emplace_back(s.pid, Previous{s.cpu_100ns, s.clock_ns});
            // A few steps forward (the usual case), else a search.
            int steps = 0;
            while (from != _previous.cend() && from->first < s.pid && steps < 8) {
                ++from;
                ++steps;
            }
            if (from == _previous.cend() || from->first < s.pid ||
                (from != _previous.cbegin() && (from - 1)->first >= s.pid))
                from = std::lower_bound(_previous.cbegin(), _previous.cend(), s.pid, by_pid);
            auto prev = from;
            if (prev == _previous.cend() || prev->first != s.pid) continue;
            const Previous& before = prev->second;
            std::int64_t d_clock = s.clock_ns - before.clock_ns;
            if (d_clock <= 0 || s.cpu_100ns < before.cpu_100ns) continue;
            double d_cpu = static_cast<double>(s.cpu_100ns - before.cpu_100ns);
            // Δcpu in 100 ns units over Δclock in ns, in percent of one processor.
            double share = d_cpu * 100.0 * 100.0 / static_cast<double>(d_clock);
            if (share < MIN_PCT) continue;
            ranked.push_back({std::move(s.name), s.pid, std::min(share, MAX_PCT)});
        }
        auto pid_less = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(next.begin(), next.end(), pid_less)) std::stable_sort(next.begin(), next.end(), pid_less);
        _previous = std::move(next);
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const ProcessCpuSample& a, const ProcessCpuSample& b) { return a.cpu_pct > b.cpu_pct; });
        if (top_n < 0) top_n = 0;
        if (ranked.size() > static_cast<std::size_t>(top_n)) ranked.resize(static_cast<std::size_t>(top_n));
        _top = ranked;
        _top_time = w.wall;
        return ranked;
    } catch (...) {
        common::log_caught("process_cpu poll");
        return {};
    }
}

std::optional<std::pair<long long, std::string>> find_followed_game(ProcessCpuMonitor& monitor,
                                                                    const std::vector<std::string>& preferred) {
    try {
        std::optional<std::vector<std::string>> wanted;
        if (!preferred.empty()) wanted = preferred;
        auto& memos = monitor.game_memos();
        for (;;) {
            const auto& listing = monitor.processes();
            auto memo = std::find_if(memos.begin(), memos.end(),
                                     [&](const ProcessCpuMonitor::GameMemo& m) { return m.preferred == preferred; });
            if (memo == memos.end()) {
                if (memos.size() >= 4) memos.erase(memos.begin());  // the collector asks with at most two
                memos.push_back({listing.generation - 1, preferred, std::nullopt});
                memo = memos.end() - 1;
            }
            if (memo->generation != listing.generation) {
                memo->found = find_game_in(listing.processes, listing.lowered, listing.hinted, wanted);
                memo->generation = listing.generation;
            }
            const auto& game = memo->found;
            if (!game || listing.fresh || monitor.table().is_running(game->first)) return game;
            monitor.forget(game->first);
        }
    } catch (...) {
        common::log_caught("process_cpu find_followed_game");
        return std::nullopt;
    }
}

}  // namespace velmora::telemetry
