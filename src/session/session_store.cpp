#include "session/session_store.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "platform/atomic_file.hpp"
#include "session/json_fields.hpp"

namespace velmora::session {
namespace fs = std::filesystem;
namespace {

constexpr const char* INDEX_FILE = "index.json";

nlohmann::ordered_json opt(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
bool is_session_file(const fs::path& p) { return p.extension() == SESSION_EXTENSION; }

}  // namespace

SessionSummary summarize(const Session& s, const SessionStats& st, std::string file) {
    SessionSummary out;
    out.file = std::move(file);
    out.game = s.header.game;
    out.source = s.header.source;
    out.started_at = s.header.started_at;
    out.ended_at = s.ended_at.value_or(s.polls.empty() ? s.header.started_at : s.polls.back().timestamp);
    out.duration_s = st.duration_s;
    out.frames = st.frames;
    out.avg_fps = st.avg_fps;
    out.low_1pct_fps = st.lows.fps_1pct_percentile;
    out.hitches_per_hour = st.hitches_per_hour;
    out.ping_ms = st.ping_ms;
    out.hitches = st.hitches;
    out.fps_drops = st.fps_drops;
    return out;
}

SessionStore::SessionStore(fs::path folder) : _folder(std::move(folder)) {}

fs::path SessionStore::new_file(double started_at) const {
    auto ms = static_cast<long long>(std::llround(started_at * 1000.0));
    for (int i = 0;; ++i, ++ms) {
        // Zero-padded so that name order is time order.
        char name[48];
        std::snprintf(name, sizeof name, "session-%015lld%s", ms, SESSION_EXTENSION);
        fs::path p = _folder / name;
        std::error_code ec;
        if (!fs::exists(p, ec) || i > 1000) return p;
    }
}

std::vector<SessionSummary> SessionStore::_read_index() const {
    std::vector<SessionSummary> out;
    auto text = platform::read_file(_folder / INDEX_FILE);
    if (!text) return out;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_array()) {
        common::log_warn("session index {} is not readable; it is rebuilt from the files",
                         (_folder / INDEX_FILE).string());
        return out;
    }
    for (const auto& e : j) {
        if (!e.is_object()) continue;
        SessionSummary s;
        s.file = detail::member_or<std::string>(e, "file", "");
        if (s.file.empty() || fs::path(s.file).filename().string() != s.file) continue;  // names only, no paths
        s.game = detail::member_or<std::string>(e, "game", "");
        s.source = detail::member_or<std::string>(e, "source", "recorded");
        s.started_at = detail::member_or<double>(e, "started_at", 0.0);
        s.ended_at = detail::member_or<double>(e, "ended_at", 0.0);
        s.duration_s = detail::member_or<double>(e, "duration_s", 0.0);
        s.frames = detail::member_or<long long>(e, "frames", 0);
        s.avg_fps = detail::number_member(e, "avg_fps");
        s.low_1pct_fps = detail::number_member(e, "low_1pct_fps");
        s.hitches_per_hour = detail::number_member(e, "hitches_per_hour");
        s.ping_ms = detail::number_member(e, "ping_ms");
        s.hitches = detail::member_or<int>(e, "hitches", 0);
        s.fps_drops = detail::member_or<int>(e, "fps_drops", 0);
        out.push_back(std::move(s));
    }
    return out;
}

bool SessionStore::_write_index(const std::vector<SessionSummary>& items) const {
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const auto& s : items) {
        nlohmann::ordered_json e;
        e["file"] = s.file;
        e["game"] = s.game;
        e["source"] = s.source;
        e["started_at"] = s.started_at;
        e["ended_at"] = s.ended_at;
        e["duration_s"] = s.duration_s;
        e["frames"] = s.frames;
        e["avg_fps"] = opt(s.avg_fps);
        e["low_1pct_fps"] = opt(s.low_1pct_fps);
        e["hitches_per_hour"] = opt(s.hitches_per_hour);
        e["ping_ms"] = opt(s.ping_ms);
        e["hitches"] = s.hitches;
        e["fps_drops"] = s.fps_drops;
        arr.push_back(std::move(e));
    }
    std::error_code ec;
    fs::create_directories(_folder, ec);
    auto err = platform::atomic_write_file(_folder / INDEX_FILE,
                                           arr.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (err) common::log_warn("session index: {}", *err);
    return !err;
}

std::vector<SessionSummary> SessionStore::list() const {
    auto items = _read_index();
    std::erase_if(items, [&](const SessionSummary& s) {
        std::error_code ec;
        return !fs::exists(_folder / s.file, ec);
    });
    std::sort(items.begin(), items.end(),
              [](const SessionSummary& a, const SessionSummary& b) { return a.file > b.file; });
    return items;
}

bool SessionStore::put(const SessionSummary& summary) {
    auto items = list();
    std::erase_if(items, [&](const SessionSummary& s) { return s.file == summary.file; });
    items.push_back(summary);
    std::sort(items.begin(), items.end(),
              [](const SessionSummary& a, const SessionSummary& b) { return a.file > b.file; });
    return _write_index(items);
}

std::vector<std::pair<fs::path, std::uint64_t>> SessionStore::files() const {
    std::vector<std::pair<fs::path, std::uint64_t>> out;
    std::error_code ec;
    for (fs::directory_iterator it(_folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_session_file(it->path())) continue;
        std::error_code size_ec;
        const auto size = fs::file_size(it->path(), size_ec);
        out.emplace_back(it->path(), size_ec ? 0 : size);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void SessionStore::recover(const DetectorSettings& settings) {
    std::set<std::string> known;
    for (const auto& s : list()) known.insert(s.file);
    for (const auto& [path, size] : files())
        if (!known.count(path.filename().string())) index_session(*this, path, settings);
}

std::vector<fs::path> SessionStore::enforce_total_cap(std::uint64_t cap_bytes, const fs::path& keep) {
    auto all = files();
    std::uint64_t total = 0;
    for (const auto& f : all) total += f.second;
    std::vector<fs::path> removed;
    for (const auto& [path, size] : all) {
        if (total <= cap_bytes) break;
        if (!keep.empty() && path == keep) continue;
        std::error_code ec;
        if (fs::remove(path, ec)) {
            total -= size;
            removed.push_back(path);
        }
    }
    if (!removed.empty()) {
        common::log_info("session recordings: removed {} oldest file(s) to stay under {} bytes", removed.size(),
                         cap_bytes);
        _write_index(list());
    }
    return removed;
}

void SessionStore::remove_all(const fs::path& keep) {
    for (const auto& [path, size] : files()) {
        if (!keep.empty() && path == keep) continue;
        std::error_code ec;
        fs::remove(path, ec);
    }
    std::error_code ec;
    fs::remove(_folder / INDEX_FILE, ec);
}

std::optional<SessionSummary> index_session(SessionStore& store, const fs::path& file,
                                            const DetectorSettings& settings) {
    auto read = read_session(file);
    if (!read.session) {
        common::log_warn("session file {}: {}", file.string(), read.error);
        return std::nullopt;
    }
    const auto events = detect_events(*read.session, settings, "en");
    const auto stats = compute_stats(*read.session, events);
    auto summary = summarize(*read.session, stats, file.filename().string());
    store.put(summary);
    return summary;
}

}  // namespace velmora::session
