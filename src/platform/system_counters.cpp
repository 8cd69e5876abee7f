#include "platform/system_counters.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

namespace velmora::platform {
namespace {

std::string_view next_line(std::string_view& text) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    return line;
}

std::optional<std::uint64_t> to_u64(std::string_view s) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p == s.data()) return std::nullopt;
    return v;
}

std::optional<double> to_double(std::string_view s) {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || p == s.data()) return std::nullopt;
    return v;
}

// "some avg10=0.10 avg60=2.00 avg300=3.85 total=15"
std::optional<PressureLine> parse_pressure_fields(std::string_view rest) {
    std::optional<double> avg10;
    std::optional<std::uint64_t> total;
    while (!rest.empty()) {
        auto space = rest.find(' ');
        std::string_view field = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        if (field.starts_with("avg10="))
            avg10 = to_double(field.substr(6));
        else if (field.starts_with("total="))
            total = to_u64(field.substr(6));
    }
    if (!avg10 || !total || *avg10 < 0 || *avg10 > 100) return std::nullopt;
    return PressureLine{*avg10, *total};
}

}  // namespace

PressureFile parse_pressure(std::string_view text) {
    PressureFile out;
    while (!text.empty()) {
        std::string_view line = next_line(text);
        if (line.starts_with("some "))
            out.some = parse_pressure_fields(line.substr(5));
        else if (line.starts_with("full "))
            out.full = parse_pressure_fields(line.substr(5));
    }
    return out;
}

VmCounters parse_vmstat(std::string_view text) {
    VmCounters out;
    while (!text.empty()) {
        std::string_view line = next_line(text);
        auto space = line.find(' ');
        if (space == std::string_view::npos) continue;
        std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "pgmajfault")
            out.major_faults = to_u64(value);
        else if (key == "pswpin")
            out.swap_in_pages = to_u64(value);
        else if (key == "pswpout")
            out.swap_out_pages = to_u64(value);
    }
    return out;
}

}  // namespace velmora::platform
