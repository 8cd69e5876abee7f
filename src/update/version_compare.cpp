/*
 * Turns free-form release tags into an order. parse splits a tag into three digit strings and a
 * lower-case label by trying the longest numbers first. normalize_version joins those parts into
 * one canonical text, and compare_versions works through the numbers, then the rank of the label,
 * then its text. When either tag does not parse, the comparison falls back to the text order of
 * the normalized forms. No state is kept between calls.
 */
#include "update/version_compare.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "common/text.hpp"

namespace velmora::update {
namespace {

// Counted in bytes after trimming. A longer text is treated as unparseable; it is not shortened to
// fit.
constexpr std::size_t MAX_TAG_LENGTH = 256;

struct ParsedVersion {
    // Digits without leading zeros ("0" for zero), so that numbers of any
    // length compare correctly.
    std::string major, minor, patch;
    std::string label;  // lower case, "" for a release
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_separator(char c) { return c == '-' || c == '_' || c == '.' || is_blank(c); }
bool is_label_char(char c) { return is_alnum(c) || c == '_' || c == '.' || c == '-'; }

// Stops before the last digit, so "007" becomes "7" and "000" becomes "0". compare_numbers relies
// on this form.
std::string strip_zeros(std::string_view digits) {
    std::size_t i = 0;
    while (i + 1 < digits.size() && digits[i] == '0') ++i;
    return std::string(digits.substr(i));
}

// Returns the index just past the digits that begin at `pos`, or `pos` itself when there are none,
// which makes the callers' loops run zero times.
std::size_t take_digits(std::string_view s, std::size_t pos) {
    std::size_t end = pos;
    while (end < s.size() && is_digit(s[end])) ++end;
    return end;
}

// Tries the pre-release part and the trailing blanks from `pos`; on success
// stores the label. The label part needs at least one letter or digit after
// its separators, and its characters exclude blanks, so it is unambiguous.
bool match_tail(std::string_view s, std::size_t pos, std::string& label) {
    std::size_t i = pos;
    while (i < s.size() && is_blank(s[i])) ++i;
    if (i == s.size()) {
        label.clear();
        return true;
    }
    // The scan restarts at `pos` because blanks also count as separators: in "0.8.4 beta" the
    // blank leads into the label.
    std::size_t start = pos;
    i = pos;
    while (i < s.size() && is_separator(s[i])) ++i;
    if (i == s.size() || !is_alnum(s[i])) return false;
    while (i < s.size() && is_label_char(s[i])) ++i;
    std::size_t label_end = i;
    while (i < s.size() && is_blank(s[i])) ++i;
    // A blank inside the label refuses the tail, so "1.0 rc 2" does not parse.
    if (i != s.size()) return false;
    std::string part = common::lower(common::trim(s.substr(start, label_end - start)));
    // The part holds at least one letter or digit, so stripping both ends cannot empty it:
    // "-beta." becomes "beta".
    std::size_t a = 0, b = part.size();
    while (a < b && (part[a] == '-' || part[a] == '_' || part[a] == '.')) ++a;
    while (b > a && (part[b - 1] == '-' || part[b - 1] == '_' || part[b - 1] == '.')) --b;
    label = part.substr(a, b - a);
    return true;
}

std::optional<ParsedVersion> parse(std::string_view raw) {
    std::string text = common::trim(raw);
    // Real tags are short; the bound keeps the backtracking below cheap for
    // any text a server might send.
    if (text.empty() || text.size() > MAX_TAG_LENGTH) return std::nullopt;
    // With brackets read as blanks, "0.8.4 (beta)" and "0.8.4-beta" both yield 0, 8, 4 and "beta".
    for (char& c : text)
        if (c == '(' || c == ')') c = ' ';
    std::string_view s = text;
    std::size_t pos = 0;
    while (pos < s.size() && is_blank(s[pos])) ++pos;
    if (pos < s.size() && s[pos] == 'v') ++pos;
    // Same order as a backtracking pattern match: each number as long as it
    // can be first, then shorter; an optional part present before absent.
    std::size_t major_max = take_digits(s, pos);
    std::string label;
    // A text without a leading number skips this loop and is refused.
    for (std::size_t major_end = major_max; major_end > pos; --major_end) {
        std::vector<std::pair<std::size_t, std::size_t>> minors;  // (start, end); start 0 = absent
        if (major_end < s.size() && s[major_end] == '.') {
            std::size_t max = take_digits(s, major_end + 1);
            for (std::size_t e = max; e > major_end + 1; --e) minors.emplace_back(major_end + 1, e);
        }
        // Start 0 is free to mean absent, since a real minor follows at least one digit and a dot.
        minors.emplace_back(0, major_end);
        for (auto [minor_start, minor_end] : minors) {
            std::vector<std::pair<std::size_t, std::size_t>> patches;
            if (minor_start != 0 && minor_end < s.size() && s[minor_end] == '.') {
                std::size_t max = take_digits(s, minor_end + 1);
                for (std::size_t e = max; e > minor_end + 1; --e) patches.emplace_back(minor_end + 1, e);
            }
            patches.emplace_back(0, minor_end);
            for (auto [patch_start, patch_end] : patches) {
                if (!match_tail(s, patch_end, label)) continue;
                ParsedVersion v;
                v.major = strip_zeros(s.substr(pos, major_end - pos));
                v.minor = minor_start ? strip_zeros(s.substr(minor_start, minor_end - minor_start)) : "0";
                v.patch = patch_start ? strip_zeros(s.substr(patch_start, patch_end - patch_start)) : "0";
                v.label = std::move(label);
                return v;
            }
        }
    }
    return std::nullopt;
}

// Needs numbers without leading zeros: then more digits means larger, so "10" beats "9" by length,
// and text order settles equal lengths.
int compare_numbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Digits at the end are dropped before the lookup, so "rc2" ranks as "rc", 30. An unknown word or
// a label made of digits gets 50. A release has no label and gets 1000, which puts it after its
// own pre-releases.
int pre_rank(const std::string& label) {
    if (label.empty()) return 1000;
    std::size_t end = label.size();
    while (end > 0 && is_digit(label[end - 1])) --end;
    std::string base = end == 0 ? label : label.substr(0, end);
    if (base == "alpha" || base == "a") return 10;
    if (base == "beta" || base == "b") return 20;
    if (base == "preview") return 25;
    if (base == "rc") return 30;
    return 50;
}

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

}  // namespace

std::string normalize_version(std::string_view raw) {
    auto v = parse(raw);
    if (!v) return common::trim(raw);
    std::string out = v->major + "." + v->minor + "." + v->patch;
    if (!v->label.empty()) out += "-" + v->label;
    return out;
}

int compare_versions(std::string_view a, std::string_view b) {
    auto pa = parse(a);
    auto pb = parse(b);
    if (!pa || !pb) return sign(normalize_version(a).compare(normalize_version(b)));
    for (auto field : {&ParsedVersion::major, &ParsedVersion::minor, &ParsedVersion::patch}) {
        int c = compare_numbers((*pa).*field, (*pb).*field);
        if (c != 0) return c;
    }
    // Reached only when all three numbers are equal: "1.0.0-beta" (20) is older than "1.0.0-rc2"
    // (30), and both are older than "1.0.0" (1000).
    int ra = pre_rank(pa->label), rb = pre_rank(pb->label);
    if (ra != rb) return ra < rb ? -1 : 1;
    return sign(pa->label.compare(pb->label));
}

}  // namespace velmora::update
