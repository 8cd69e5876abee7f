#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/system_stats.hpp"

namespace velmora::platform {
namespace {

bool parse_u64(std::string_view token, std::uint64_t& out) {
    if (token.empty()) return false;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
    return ec == std::errc() && ptr == token.data() + token.size();
}

std::vector<std::string_view> split_ws(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::optional<CpuTimes> parse_system_cpu_line(std::string_view text) {
    // The kernel always ends the line; without its end the numbers may be cut.
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, nl);
    auto fields = split_ws(line);
    // "cpu" and at least user, nice, system, idle; kernels before 2.6 stop there.
    if (fields.size() < 5 || fields[0] != "cpu") return std::nullopt;
    std::uint64_t v[8] = {};
    for (std::size_t i = 1; i < fields.size() && i <= 8; ++i)
        if (!parse_u64(fields[i], v[i - 1])) return std::nullopt;
    const std::uint64_t user = v[0], nice = v[1], system = v[2], idle = v[3], iowait = v[4], irq = v[5],
                        softirq = v[6], steal = v[7];
    CpuTimes t;
    t.idle = idle + iowait;
    t.user = user + nice;
    t.kernel = system + irq + softirq + steal + t.idle;
    return t;
}

std::optional<MemoryStatus> parse_meminfo(std::string_view text) {
    std::optional<std::uint64_t> total, available, free, buffers, cached;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = line.substr(0, colon);
        auto fields = split_ws(line.substr(colon + 1));
        // Only "<number> kB" rows are memory sizes; anything else is not used.
        std::uint64_t kb = 0;
        if (fields.size() != 2 || fields[1] != "kB" || !parse_u64(fields[0], kb)) continue;
        if (key == "MemTotal") total = kb;
        else if (key == "MemAvailable") available = kb;
        else if (key == "MemFree") free = kb;
        else if (key == "Buffers") buffers = kb;
        else if (key == "Cached") cached = kb;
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
        m.load_pct = 100.0 * static_cast<double>(m.total_bytes - m.available_bytes) / static_cast<double>(m.total_bytes);
    return m;
}

}  // namespace velmora::platform
