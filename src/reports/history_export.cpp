#include "reports/history_export.hpp"

#include <nlohmann/json.hpp>

#include "reports/report_text.hpp"
#include "platform/atomic_file.hpp"
#include "common/format.hpp"
#include "common/text.hpp"

namespace velmora::reports {
namespace fs = std::filesystem;
namespace {

// The history page's own rules: the subtitle, one card a record.
const char* const HISTORY_RULES = R"(.sub { color: var(--muted); font-size: 0.9rem; margin: 0 0 18px; }
.card {
  background: var(--card);
  border: 1px solid var(--border);
  border-radius: 12px;
  padding: 14px 18px 16px;
  margin: 0 0 14px;
}
.card h2 { font-size: 1.1rem; color: var(--accent); margin: 0 0 4px; }
.meta { color: var(--muted); font-size: 0.85rem; margin: 0 0 10px; }
.body {
  white-space: pre-wrap;
  overflow-wrap: anywhere;
  font-size: 0.95rem;
  background: #eef1f4;
  border-radius: 8px;
  padding: 12px 14px;
}
)";

std::string body_text(const ai::AnalysisRecord& r) {
    std::string t = common::trim(r.text);
    return t.empty() ? std::string(DASH) : t;
}

nlohmann::ordered_json optional_number(const std::optional<double>& v) {
    if (!v) return nullptr;
    return *v;  // NaN and infinities become null in the dump, as in the history file
}

}  // namespace

std::string format_timestamp(double ts) { return local_time(ts, "%d/%m/%Y %H:%M:%S"); }

std::string kind_label(std::string_view lang, std::string_view kind) {
    const char* key = "history_kind_manual";
    if (kind == "chat")
        key = "history_kind_chat";
    else if (kind == "fps_drop")
        key = "history_kind_drop";
    else if (kind == "hitch")
        key = "history_kind_hitch";
    else if (kind == "speed_test")
        key = "history_kind_speed";
    else if (kind == "ping_test")
        key = "history_kind_ping";
    else if (kind == "baseline")
        key = "history_kind_baseline";
    return tr(lang, key);
}

std::optional<std::string> metric_line(std::string_view lang, const ai::AnalysisRecord& r) {
    const ai::EventFigures& f = r.figures;
    auto or_zero = [](const std::optional<double>& v) { return common::has_number(v) ? *v : 0.0; };
    if (r.kind == "fps_drop" && common::has_number(f.fps_before))
        return tr(lang, "history_field_fps") + ": " + common::whole(*f.fps_before) + " \xE2\x86\x92 " +
               common::whole(or_zero(f.fps_after)) + " (\xE2\x88\x92" + common::whole(or_zero(f.drop_pct)) + "%)";
    if (r.kind == "hitch" && common::has_number(f.baseline_frame_time_ms))
        return tr(lang, "frametime") + ": " + common::fixed(*f.baseline_frame_time_ms, 1) + " \xE2\x86\x92 " +
               common::fixed(or_zero(f.spike_frame_time_ms), 1) + " ms (\xC3\x97" +
               common::fixed(or_zero(f.spike_ratio), 1) + ")";
    return std::nullopt;
}

std::string render_history_text(const std::vector<ai::AnalysisRecord>& records, std::string_view lang,
                                const std::string& generated) {
    const std::size_t n = records.size();
    std::string out;
    out.reserve(512 + n * 1024);
    out += std::string(APP_NAME) + "\n" + tr(lang, "history_title") + "\n" + std::string(60, '=') + "\n\n";
    out += tr(lang, "system_export_generated") + ": " + generated + "\n";
    out += common::substitute(tr(lang, "history_export_count"), {{"n", std::to_string(n)}}) + "\n\n";
    const std::string game = tr(lang, "history_field_game"), kind = tr(lang, "history_field_kind"),
                      time = tr(lang, "history_field_time"), source = tr(lang, "history_field_source"),
                      content = tr(lang, "history_field_text");
    for (std::size_t i = 0; i < n; ++i) {
        const auto& r = records[i];
        out += "--- " + std::to_string(i + 1) + "/" + std::to_string(n) + " ---\n";
        out += game + ": " + r.game + "\n";
        out += kind + ": " + kind_label(lang, r.kind) + "\n";
        out += time + ": " + format_timestamp(r.timestamp) + "\n";
        if (!r.source.empty()) out += source + ": " + r.source + "\n";
        if (auto m = metric_line(lang, r)) out += *m + "\n";
        out += "\n" + content + ":\n" + body_text(r) + "\n\n";
    }
    return rstrip(out) + "\n";
}

std::string render_history_html(const std::vector<ai::AnalysisRecord>& records, std::string_view lang,
                                const std::string& generated) {
    const std::string title = tr(lang, "history_title");
    const std::string count =
        common::substitute(tr(lang, "history_export_count"), {{"n", std::to_string(records.size())}});
    std::string out;
    out.reserve(4096 + records.size() * 1200);
    out += html_page_start(lang, title, report_page_css(HISTORY_RULES));
    out += "<h1>" + html_text(title) + "</h1>\n";
    out +=
        "<p class=\"sub\">" +
        html_text(std::string(APP_NAME) + SEP + tr(lang, "system_export_generated") + ": " + generated + SEP + count) +
        "</p>\n";
    if (records.empty()) out += "<p class=\"sub\">" + html_text(tr(lang, "history_empty")) + "</p>\n";
    for (const auto& r : records) {
        std::vector<std::string> meta = {kind_label(lang, r.kind), format_timestamp(r.timestamp)};
        if (!r.source.empty()) meta.push_back(r.source);
        if (auto m = metric_line(lang, r)) meta.push_back(*m);
        out += "<section class=\"card\">\n";
        out += "<h2>" + html_text(r.game) + "</h2>\n";
        out += "<p class=\"meta\">" + html_text(common::join(meta, SEP)) + "</p>\n";
        out += "<div class=\"body\">" + html_text(body_text(r)) + "</div>\n";
        out += "</section>\n";
    }
    out += "</div>\n</body>\n</html>\n";
    return out;
}

std::string render_history_json(const std::vector<ai::AnalysisRecord>& records, std::string_view lang,
                                const std::string& generated) {
    nlohmann::ordered_json doc;
    doc["app"] = APP_NAME;
    doc["title"] = tr(lang, "history_title");
    doc["generated_at"] = generated;
    doc["language"] = std::string(lang);
    doc["count"] = records.size();
    auto entries = nlohmann::ordered_json::array();
    for (const auto& r : records) {
        nlohmann::ordered_json e;
        e["id"] = r.id;
        e["timestamp"] = r.timestamp;
        e["game"] = r.game;
        e["kind"] = r.kind;
        e["source"] = r.source;
        e["text"] = r.text;
        const ai::StoredFigures stored = ai::stored_figures(r.kind, r.figures);
        e["fps_before"] = optional_number(stored.fps_before);
        e["fps_after"] = optional_number(stored.fps_after);
        e["drop_pct"] = optional_number(stored.drop_pct);
        entries.push_back(std::move(e));
    }
    doc["entries"] = std::move(entries);
    // Invalid UTF-8 from an old file is replaced rather than aborting the export.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

fs::path export_history_records(const std::vector<ai::AnalysisRecord>& records, std::string_view lang,
                                const fs::path& path, const std::optional<std::string>& fmt,
                                const common::Clock& clock) {
    const std::string kind = resolve_export_format(path, fmt, {"txt", "html", "json"}, {{"htm", "html"}});
    const std::string generated = format_timestamp(clock.wall());
    std::string doc;
    if (kind == "txt")
        doc = render_history_text(records, lang, generated);
    else if (kind == "html")
        doc = render_history_html(records, lang, generated);
    else
        doc = render_history_json(records, lang, generated);
    write_export_file(path, platform::to_native_newlines(doc));
    return path;
}

}  // namespace velmora::reports
