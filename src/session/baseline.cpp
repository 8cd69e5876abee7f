#include "session/baseline.hpp"

#include <algorithm>
#include <cmath>

#include "common/format.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"

namespace velmora::session {
namespace {

std::optional<double> median(std::vector<double> v) {
    if (v.empty()) return std::nullopt;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

struct Metric {
    const char* name;
    const char* label_key;
    std::optional<double> SessionSummary::*field;
    bool higher_is_better;
    double min_abs;  // smallest difference that counts, in the figure's unit
};

const Metric METRICS[] = {
    {"avg_fps", "baseline_avg_fps", &SessionSummary::avg_fps, true, 0.0},
    {"low_1pct", "baseline_low_1pct", &SessionSummary::low_1pct_fps, true, 0.0},
    {"hitches_per_hour", "baseline_hitches", &SessionSummary::hitches_per_hour, false, BASELINE_HITCHES_PER_HOUR},
    {"ping", "baseline_ping", &SessionSummary::ping_ms, false, BASELINE_PING_MS},
};

}  // namespace

std::optional<BaselineNote> compare_with_baseline(const SessionSummary& current,
                                                  const std::vector<SessionSummary>& earlier, std::string_view lang) {
    if (current.duration_s < BASELINE_MIN_DURATION_S) return std::nullopt;
    std::vector<const SessionSummary*> same;
    for (const auto& s : earlier)
        if (s.game == current.game && s.file != current.file && s.duration_s >= BASELINE_MIN_DURATION_S &&
            s.started_at < current.started_at)
            same.push_back(&s);
    if (same.size() < BASELINE_MIN_SESSIONS) return std::nullopt;
    BaselineNote note;
    std::vector<std::string> parts;
    for (const auto& m : METRICS) {
        const auto value = current.*m.field;
        if (!value) continue;
        std::vector<double> values;
        for (const auto* s : same)
            if (auto v = s->*m.field) values.push_back(*v);
        if (values.size() < BASELINE_MIN_SESSIONS) continue;
        const double usual = *median(values);
        const double diff = *value - usual;
        const double pct = usual != 0 ? diff / usual * 100.0 : (diff > 0 ? 100.0 : 0.0);
        if (std::fabs(pct) <= BASELINE_FPS_PCT || std::fabs(diff) < m.min_abs) continue;
        BaselineFinding f{m.name, *value, usual, pct, m.higher_is_better ? diff < 0 : diff > 0};
        note.findings.push_back(f);
        parts.push_back(
            common::substitute(i18n::t(lang, diff < 0 ? "baseline_below" : "baseline_above"),
                               {{"metric", i18n::t(lang, m.label_key)}, {"pct", common::fixed(std::fabs(pct), 0)}}));
    }
    if (note.findings.empty()) return std::nullopt;
    note.text = common::join(parts, "; ");
    return note;
}

}  // namespace velmora::session
