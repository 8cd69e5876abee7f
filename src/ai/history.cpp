#include "ai/history.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <random>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "common/log.hpp"

namespace velmora::ai {
namespace fs = std::filesystem;
// Parsed into the map-based type: a record's member order is not kept (the
// writer has its own fixed order), and an ordered object costs a linear search
// per member, which a record with thousands of extra members turns quadratic.
using json = nlohmann::json;

namespace {

constexpr const char* NO_GAME = "\xE2\x80\x94";  // "—"
// 200 records of AI answers stay far below this; a larger file is not ours.
constexpr std::uintmax_t MAX_HISTORY_BYTES = 32u << 20;
// The file is an array of flat objects; deeper nesting is refused before any
// recursive walk can meet it.
constexpr int MAX_DEPTH = 16;

struct DepthExceeded {};
struct NotConvertible {};

std::optional<json> parse_array(std::string_view text) {
    try {
        json::parser_callback_t guard = [](int depth, json::parse_event_t event, json&) {
            if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                depth > MAX_DEPTH)
                throw DepthExceeded{};
            return true;
        };
        json doc = json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/false);
        if (!doc.is_array()) return std::nullopt;
        return doc;
    } catch (...) {
        common::log_caught("history parse_array");
        return std::nullopt;
    }
}

// The complete top-level objects of a JSON array whose end was cut off (a
// write that did not finish): the array up to the last object that closes,
// parsed like a whole file. Absent when the text is no such array start.
std::optional<json> complete_records_of(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size() || text[i] != '[') return std::nullopt;
    int depth = 0;
    bool in_string = false, escaped = false;
    std::size_t last_close = std::string_view::npos;  // just past the last complete record
    for (std::size_t k = i; k < text.size(); ++k) {
        const char c = text[k];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}') {
            if (--depth == 1 && c == '}') last_close = k + 1;
            if (depth <= 0) break;
        }
    }
    if (last_close == std::string_view::npos) return json::array();
    std::string whole(text.substr(0, last_close));
    whole += ']';
    return parse_array(whole);
}

// A stored scalar as text, the way a person would read it; absent for null.
std::optional<std::string> as_text(const json& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return v.get<std::string>();
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A number, or text holding one; a boolean counts as 1 or 0 (as a float of
// it reads); anything else cannot be converted.
double as_number(const json& v) {
    double d;
    if (v.is_number()) {
        d = v.get<double>();
    } else if (v.is_boolean()) {
        d = v.get<bool>() ? 1.0 : 0.0;
    } else if (v.is_string()) {
        std::string s = common::trim(v.get_ref<const std::string&>());
        if (s.empty()) return 0.0;  // empty counts as missing
        // from_chars, not strtod: the process locale (which a GUI toolkit may set
        // to the user's, with a decimal comma) must not change how a file reads.
        const char* first = s.data();
        const char* last = s.data() + s.size();
        if (*first == '+') ++first;
        auto [end, err] = std::from_chars(first, last, d);
        if (err != std::errc() || end != last) throw NotConvertible{};
    } else {
        throw NotConvertible{};
    }
    if (!std::isfinite(d)) throw NotConvertible{};
    return d;
}

// One of the detector figures: a number, or text holding one (files written
// by hand or by other tools); anything else is absent, and the record stays.
std::optional<double> optional_number(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_number() && !it->is_string()) return std::nullopt;
    if (it->is_string() && common::trim(it->get_ref<const std::string&>()).empty()) return std::nullopt;
    try {
        return as_number(*it);
    } catch (const NotConvertible&) {
        return std::nullopt;
    }
}

std::string text_or(const json& obj, const char* key, const std::string& fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    auto s = as_text(*it);
    if (!s || s->empty()) return fallback;
    return *s;
}

}  // namespace

std::string new_record_id() {
    thread_local std::mt19937_64 engine{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }()};
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 8) {
        std::uint64_t r = engine();
        for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(r >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 6; ++i) {  // 12 hex digits: the first six bytes, before the version nibble
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

EventFigures EventFigures::of_fps_drop(std::optional<double> baseline_fps, std::optional<double> during_fps,
                                       std::optional<double> pct) {
    return {.fps_before = baseline_fps, .fps_after = during_fps, .drop_pct = pct};
}

EventFigures EventFigures::of_hitch(std::optional<double> baseline_ms, std::optional<double> spike_ms,
                                    std::optional<double> ratio) {
    return {.baseline_frame_time_ms = baseline_ms, .spike_frame_time_ms = spike_ms, .spike_ratio = ratio};
}

StoredFigures stored_figures(std::string_view kind, const EventFigures& figures) {
    if (kind != "hitch") return {figures.fps_before, figures.fps_after, figures.drop_pct};
    std::optional<double> pct;
    if (figures.spike_ratio) pct = *figures.spike_ratio * 100.0;
    return {figures.baseline_frame_time_ms, figures.spike_frame_time_ms, pct};
}

EventFigures figures_from_stored(std::string_view kind, const StoredFigures& stored) {
    if (kind != "hitch") return EventFigures::of_fps_drop(stored.fps_before, stored.fps_after, stored.drop_pct);
    std::optional<double> ratio;
    if (stored.drop_pct) ratio = *stored.drop_pct / 100.0;
    return EventFigures::of_hitch(stored.fps_before, stored.fps_after, ratio);
}

AnalysisRecord AnalysisRecord::create(std::string_view game, std::string_view kind, std::string_view source,
                                      std::string_view text, const EventFigures& figures, const common::Clock& clock) {
    AnalysisRecord r;
    r.id = new_record_id();
    r.timestamp = clock.wall();
    r.game = common::trim(game);
    if (r.game.empty()) r.game = NO_GAME;
    r.kind = std::string(kind);
    r.source = std::string(source);
    r.text = common::trim(text);
    r.figures = figures;
    return r;
}

fs::path history_path(const fs::path& config_file) { return config_file.parent_path() / "analysis_history.json"; }

AnalysisHistory::AnalysisHistory(fs::path file, std::size_t max_items, const common::Clock& clock)
    : _path(std::move(file)), _max_items(max_items), _clock(clock) {
    load();
}

void AnalysisHistory::load() {
    _items.clear();
    _keep_aside = false;
    _note = {};
    std::error_code ec;
    if (!fs::exists(_path, ec)) return;
    auto size = fs::file_size(_path, ec);
    std::optional<std::string> data;
    if (!ec && size <= MAX_HISTORY_BYTES) data = platform::read_file(_path);
    std::optional<json> doc;
    if (data) doc = parse_array(*data);
    if (!doc) {
        _keep_aside = true;
        _note.damaged = true;
        if (data) doc = complete_records_of(*data);
        if (!doc) return;
    }
    for (const auto& el : *doc) {
        if (_items.size() >= _max_items) break;
        if (!el.is_object()) continue;
        try {
            AnalysisRecord r;
            r.id = text_or(el, "id", "");
            if (r.id.empty()) r.id = new_record_id();
            double ts = 0.0;
            if (auto it = el.find("timestamp"); it != el.end() && !it->is_null()) ts = as_number(*it);
            r.timestamp = ts == 0.0 ? _clock.wall() : ts;
            r.game = text_or(el, "game", NO_GAME);
            r.kind = text_or(el, "kind", "manual");
            r.source = text_or(el, "source", "");
            r.text = text_or(el, "text", "");
            r.figures = figures_from_stored(
                r.kind,
                {optional_number(el, "fps_before"), optional_number(el, "fps_after"), optional_number(el, "drop_pct")});
            _items.push_back(std::move(r));
            if (_note.damaged) ++_note.recovered;
        } catch (const NotConvertible&) {
            // One bad record is dropped; the rest stay, and the file is kept aside
            // so the dropped record is not lost by the next write.
            _keep_aside = true;
        }
    }
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i] (a byte >= 0x80), or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else
        return 0;
    if (i + n > s.size()) return 0;
    const unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 < lo || c1 > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// JSON string text: quotes, backslashes and control characters escaped,
// everything else (non-ASCII included) as it is; each invalid UTF-8 byte
// becomes U+FFFD. One pass, copying unescaped stretches whole.
void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the current stretch that needs no escape
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch >= 0x20 && ch < 0x80 && ch != '"' && ch != '\\') {
            ++i;
            continue;
        }
        if (ch >= 0x80) {
            if (std::size_t n = utf8_length(s, i)) {
                i += n;
                continue;
            }
            out.append(s.data() + run, i - run);
            out += "\xEF\xBF\xBD";
            run = ++i;
            continue;
        }
        out.append(s.data() + run, i - run);
        run = ++i;
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[ch >> 4];
                out += hex[ch & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void append_number(std::string& out, const std::optional<double>& v) {
    if (v && std::isfinite(*v))
        out += common::shortest(*v);
    else
        out += "null";
}

}  // namespace

// Written by hand rather than through a JSON tree: a full history is close to a
// megabyte and is rewritten on every add, on the UI thread.
std::string AnalysisHistory::render(const std::vector<AnalysisRecord>& records) {
    if (records.empty()) return "[]";
    const std::string nl = platform::native_newline();
    std::size_t reserve = 16;
    for (const auto& r : records) reserve += r.text.size() + r.game.size() + r.source.size() + 256;
    std::string out;
    out.reserve(reserve + reserve / 16);
    out += '[';
    bool first = true;
    for (const auto& r : records) {
        if (!first) out += ',';
        first = false;
        out += nl + "  {" + nl + "    \"id\": ";
        append_json_string(out, r.id);
        out += "," + nl + "    \"timestamp\": ";
        append_number(out, r.timestamp);
        out += "," + nl + "    \"game\": ";
        append_json_string(out, r.game);
        out += "," + nl + "    \"kind\": ";
        append_json_string(out, r.kind);
        out += "," + nl + "    \"source\": ";
        append_json_string(out, r.source);
        out += "," + nl + "    \"text\": ";
        append_json_string(out, r.text);
        const StoredFigures stored = stored_figures(r.kind, r.figures);
        out += "," + nl + "    \"fps_before\": ";
        append_number(out, stored.fps_before);
        out += "," + nl + "    \"fps_after\": ";
        append_number(out, stored.fps_after);
        out += "," + nl + "    \"drop_pct\": ";
        append_number(out, stored.drop_pct);
        out += nl + "  }";
    }
    out += nl + "]";
    return out;
}

void AnalysisHistory::_keep_bad_copy() {
    if (!_keep_aside) return;
    fs::path bad = _path;
    bad += ".bad";
    platform::copy_file_aside(_path, bad);
    _keep_aside = false;  // once copied (or gone), the next writes replace the file freely
}

bool AnalysisHistory::save() {
    _keep_bad_copy();
    std::error_code ec;
    if (!_path.parent_path().empty()) fs::create_directories(_path.parent_path(), ec);
    return !platform::atomic_write_file(_path, render(_items)).has_value();
}

AnalysisRecord AnalysisHistory::add(AnalysisRecord record) {
    _items.insert(_items.begin(), record);
    if (_items.size() > _max_items) _items.resize(_max_items);
    save();
    return record;
}

void AnalysisHistory::clear() {
    _items.clear();
    save();
}

}  // namespace velmora::ai
