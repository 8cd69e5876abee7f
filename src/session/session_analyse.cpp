#include "session/session_analyse.hpp"

#include <nlohmann/json.hpp>

#include "common/format.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "session/session_analysis.hpp"

namespace velmora::session {
namespace {

std::string fmt_opt(const std::optional<double>& v, int decimals) { return v ? common::fixed(*v, decimals) : "—"; }
nlohmann::ordered_json jopt(const std::optional<double>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

double event_offset_s(const Session& s, const SessionEvent& e) { return e.at - s.header.started_at; }

std::string analysis_text(const Session& s, const SessionStats& st, const std::vector<SessionEvent>& events,
                          const LoadResult& load, std::string_view lang) {
    auto t = [&](const char* key) { return i18n::t(lang, key); };
    auto sub = [&](const char* key, const std::map<std::string, std::string>& values) {
        return common::substitute(t(key), values);
    };
    std::string out;
    out += sub("analyse_header", {{"game", s.header.game.empty() ? "—" : s.header.game},
                                  {"source", s.header.source},
                                  {"kind", t(st.per_frame ? "session_per_frame" : "session_per_poll")}}) +
           "\n";
    out += sub("analyse_run", {{"duration", common::fixed(st.duration_s, 1)},
                               {"frames", std::to_string(st.frames)},
                               {"fps", fmt_opt(st.avg_fps, 1)}}) +
           "\n";
    out += sub("analyse_lows", {{"one_pct", fmt_opt(st.lows.fps_1pct_percentile, 1)},
                                {"one_avg", fmt_opt(st.lows.fps_1pct_average, 1)},
                                {"tenth_pct", fmt_opt(st.lows.fps_01pct_percentile, 1)},
                                {"tenth_avg", fmt_opt(st.lows.fps_01pct_average, 1)}}) +
           "\n";
    out += sub("analyse_percentiles", {{"median", fmt_opt(st.ft_p50_ms, 2)},
                                       {"ninetieth", fmt_opt(st.ft_p90_ms, 2)},
                                       {"ninety_fifth", fmt_opt(st.ft_p95_ms, 2)},
                                       {"ninety_ninth", fmt_opt(st.ft_p99_ms, 2)},
                                       {"ninety_ninth_nine", fmt_opt(st.ft_p999_ms, 2)},
                                       {"max", fmt_opt(st.ft_max_ms, 2)}}) +
           "\n";
    out += sub("analyse_events_line", {{"hitches", std::to_string(st.hitches)},
                                       {"per_hour", fmt_opt(st.hitches_per_hour, 1)},
                                       {"drops", std::to_string(st.fps_drops)}}) +
           "\n";
    if (st.ping_ms)
        out +=
            sub("analyse_network", {{"ping", fmt_opt(st.ping_ms, 1)}, {"loss", fmt_opt(st.packet_loss_pct, 1)}}) + "\n";
    if (auto skipped = skipped_rows_message(load, lang); !skipped.empty()) out += skipped + "\n";
    if (load.dropped_bytes > 0)
        out += sub("session_tail_dropped", {{"bytes", std::to_string(load.dropped_bytes)}}) + "\n";
    for (const auto& e : events) {
        const bool drop = e.kind == "fps_drop";
        out += "\n" +
               sub(drop ? "analyse_event_drop" : "analyse_event_hitch",
                   {{"at", common::fixed(event_offset_s(s, e), 2)},
                    {"before", common::fixed(e.before, drop ? 0 : 1)},
                    {"during", common::fixed(e.during, drop ? 0 : 1)},
                    {"pct", common::fixed(drop ? e.pct : e.pct / 100.0, drop ? 0 : 1)}}) +
               "\n";
        if (!e.top_processes.empty()) out += "  " + t("session_top_processes") + ": " + e.top_processes + "\n";
        if (!e.diagnosis.empty()) {
            for (const auto& line : common::split_lines(e.diagnosis))
                if (!common::trim(line).empty()) out += "  " + line + "\n";
        }
    }
    return out;
}

std::string analysis_json(const Session& s, const SessionStats& st, const std::vector<SessionEvent>& events,
                          const LoadResult& load) {
    nlohmann::ordered_json j;
    j["game"] = s.header.game;
    j["source"] = s.header.source;
    j["per_frame"] = st.per_frame;
    j["started_at"] = s.header.started_at;
    auto& js = j["stats"];
    js["duration_s"] = st.duration_s;
    js["frames"] = st.frames;
    js["avg_fps"] = jopt(st.avg_fps);
    js["low_1pct_percentile_fps"] = jopt(st.lows.fps_1pct_percentile);
    js["low_1pct_average_fps"] = jopt(st.lows.fps_1pct_average);
    js["low_01pct_percentile_fps"] = jopt(st.lows.fps_01pct_percentile);
    js["low_01pct_average_fps"] = jopt(st.lows.fps_01pct_average);
    js["frametime_p50_ms"] = jopt(st.ft_p50_ms);
    js["frametime_p90_ms"] = jopt(st.ft_p90_ms);
    js["frametime_p95_ms"] = jopt(st.ft_p95_ms);
    js["frametime_p99_ms"] = jopt(st.ft_p99_ms);
    js["frametime_p999_ms"] = jopt(st.ft_p999_ms);
    js["frametime_max_ms"] = jopt(st.ft_max_ms);
    js["hitches"] = st.hitches;
    js["hitches_per_hour"] = jopt(st.hitches_per_hour);
    js["fps_drops"] = st.fps_drops;
    js["ping_ms"] = jopt(st.ping_ms);
    js["packet_loss_pct"] = jopt(st.packet_loss_pct);
    j["skipped_rows"] = load.skipped_rows;
    j["skipped_lines"] = load.skipped_lines;
    j["dropped_tail_bytes"] = load.dropped_bytes;
    auto arr = nlohmann::ordered_json::array();
    for (const auto& e : events) {
        nlohmann::ordered_json je;
        je["kind"] = e.kind;
        je["at_s"] = event_offset_s(s, e);
        je["timestamp"] = e.at;
        je["before"] = e.before;
        je["during"] = e.during;
        je["pct"] = e.pct;
        je["top_processes"] = e.top_processes;
        je["diagnosis"] = e.diagnosis;
        arr.push_back(std::move(je));
    }
    j["events"] = std::move(arr);
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<int> run_analyse_command(const std::vector<std::string>& args, const config::Settings& settings,
                                       std::ostream& out, std::ostream& err) {
    auto it = std::find(args.begin(), args.end(), "--analyse");
    if (it == args.end()) return std::nullopt;
    const std::string lang = config::to_string(settings.language);
    bool json = false;
    std::optional<std::string> file;
    for (auto a = args.begin(); a != args.end(); ++a) {
        if (a == it) continue;
        if (*a == "--json") {
            json = true;
        } else if (a == it + 1) {
            file = *a;
        }
    }
    if (!file) {
        err << i18n::t(lang, "analyse_usage") << "\n";
        return 2;
    }
    auto load = load_session_file(*file);
    if (!load.session) {
        err << i18n::t(lang, message_key(load.error)) << "\n";
        return 2;
    }
    const auto events = detect_events(*load.session, detector_settings(settings), lang);
    const auto stats = compute_stats(*load.session, events);
    out << (json ? analysis_json(*load.session, stats, events, load) + "\n"
                 : analysis_text(*load.session, stats, events, load, lang));
    return 0;
}

}  // namespace velmora::session
