#include <algorithm>
#include <charconv>

#include "platform/system_stats.hpp"

namespace velmora::platform {
namespace {

bool parse_u64(std::string_view token, std::uint64_t& out) {
    if (token.empty()) return false;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
    return ec == std::errc() && ptr == token.data() + token.size();
}

// The blank-separated fields of a line into `out`, at most N; the count of
// fields found (N + 1 when there are more than N).
template <std::size_t N>
std::size_t split_ws(std::string_view line, std::string_view (&out)[N]) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i == start) continue;
        if (count == N) return N + 1;
        out[count++] = line.substr(start, i - start);
    }
    return count;
}

}  // namespace

std::optional<CpuTimes> parse_system_cpu_line(std::string_view text) {
    // The kernel always ends the line; without its end the numbers may be cut.
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, nl);
    // "cpu", then user nice system idle iowait irq softirq steal (and guest
    // times, part of user already, on newer kernels: not read).
    std::string_view fields[9];
    const std::size_t count = std::min<std::size_t>(split_ws(line, fields), 9);
    // "cpu" and at least user, nice, system, idle; kernels before 2.6 stop there.
    if (count < 5 || fields[0] != "cpu") return std::nullopt;
    std::uint64_t v[8] = {};
    for (std::size_t i = 1; i < count; ++i)
        if (!parse_u64(fields[i], v[i - 1])) return std::nullopt;
    const std::uint64_t user = v[0], nice = v[1], system = v[2], idle = v[3], iowait = v[4], irq = v[5], softirq = v[6],
                        steal = v[7];
    CpuTimes t;
    t.idle = idle + iowait;
    t.user = user + nice;
    t.kernel = system + irq + softirq + steal + t.idle;
    return t;
}

std::optional<MemoryStatus> parse_meminfo(std::string_view text) {
    std::optional<std::uint64_t> total, available, free, buffers, cached;
    std::size_t pos = 0;
    // The five rows come first in every kernel's meminfo; the other fifty
    // are not looked at once all five are in.
    while (pos < text.size() && !(total && available && free && buffers && cached)) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = line.substr(0, colon);
        std::optional<std::uint64_t>* slot = key == "MemTotal"       ? &total
                                             : key == "MemAvailable" ? &available
                                             : key == "MemFree"      ? &free
                                             : key == "Buffers"      ? &buffers
                                             : key == "Cached"       ? &cached
                                                                     : nullptr;
        if (!slot) continue;
        // Only "<number> kB" rows are memory sizes; anything else is not used.
        std::string_view fields[2];
        const std::size_t count = split_ws(line.substr(colon + 1), fields);
        std::uint64_t kb = 0;
        if (count != 2 || fields[1] != "kB" || !parse_u64(fields[0], kb)) continue;
        *slot = kb;
    }
    if (!total) return std::nullopt;
    if (!available) {
        if (!free || !buffers || !cached) return std::nullopt;
        available = *free + *buffers + *cached;
    }
    MemoryStatus m;
    m.total_bytes = *total * 1024;
    m.available_bytes = std::min(*available, *total) * 1024;
    if (m.total_bytes > 0)
        m.load_pct =
            100.0 * static_cast<double>(m.total_bytes - m.available_bytes) / static_cast<double>(m.total_bytes);
    return m;
}

}  // namespace velmora::platform
