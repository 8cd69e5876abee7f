#include "platform/gpu_throttle.hpp"

namespace velmora::platform {
namespace {

std::uint64_t le(std::span<const unsigned char> b, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
    return v;
}

// Where the ASIC-independent status sits, by (format, content) revision.
std::optional<std::size_t> indep_offset(int format, int content) {
    if (format == 1 && content == 3) return 112;
    if (format == 2 && content >= 2 && content <= 4) return 120;
    return std::nullopt;
}

constexpr std::size_t HEADER = 4;

}  // namespace

std::optional<GpuMetricsTable> parse_gpu_metrics(std::span<const unsigned char> bytes) {
    if (bytes.size() < HEADER) return std::nullopt;
    const std::size_t size = le(bytes, 0, 2);
    GpuMetricsTable t;
    t.format = bytes[2];
    t.content = bytes[3];
    if (size < HEADER || size > bytes.size()) return std::nullopt;
    if (t.format < 1 || t.format > 3) return std::nullopt;
    if (auto at = indep_offset(t.format, t.content); at && *at + 8 <= size) t.indep_throttle = le(bytes, *at, 8);
    return t;
}

unsigned amd_throttle_reasons(std::uint64_t indep) {
    unsigned out = 0;
    if (indep & 0xFFFFull) out |= gpu_throttle::POWER_CAP;
    if (indep & (0xFFFFull << 16)) out |= gpu_throttle::CURRENT;
    if (indep & (0xFFFull << 32)) out |= gpu_throttle::THERMAL;
    if (indep & (0xFull << 44)) out |= gpu_throttle::HW_SLOWDOWN;
    if (indep >> 48) out |= gpu_throttle::OTHER;
    return out;
}

}  // namespace velmora::platform
