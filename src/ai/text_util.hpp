#pragma once
// Small helpers private to the analysis texts (tips, prompts, offline analyser).
#include <optional>
#include <string>
#include <string_view>

#include "common/format.hpp"

namespace velmora::ai::detail {

inline bool is_pt(std::string_view lang) { return lang == "pt"; }

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string_view rstrip_view(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && is_space(s[n - 1])) --n;
    return s.substr(0, n);
}

inline std::string_view trim_view(std::string_view s) {
    s = rstrip_view(s);
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i])) ++i;
    return s.substr(i);
}

// The value when it is a finite number, else 0: for the few rules where an
// absent value takes part as zero.
inline double or_zero(const std::optional<double>& v) { return common::has_number(v) ? *v : 0.0; }

// True when the value is a finite number and at least `limit`.
inline bool at_least(const std::optional<double>& v, double limit) { return common::has_number(v) && *v >= limit; }

// Lower-cased `text` holds one of the names of apps that commonly compete
// with a game for CPU ("obs" also matches inside longer names, on purpose).
bool has_background_app(std::string_view text);

}  // namespace velmora::ai::detail
