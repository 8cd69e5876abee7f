#include "platform/gpu_throttle.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/kept_file.hpp"

namespace velmora::platform {
namespace {

using linux_detail::entries_named;
using linux_detail::KeptFile;
using linux_detail::read_unsigned;

// The card's hwmon power limit (µW), shared by the AMD reader.
std::optional<double> power_cap_w(const KeptFile& cap) {
    auto uw = read_unsigned(cap);
    if (!uw || *uw == 0) return std::nullopt;
    return static_cast<double>(*uw) / 1e6;
}

class AmdThrottle final : public GpuThrottleReader {
public:
    AmdThrottle(const GpuDevice& gpu, std::function<bool()> asleep)
        : _metrics(gpu.device_dir / "gpu_metrics"), _asleep(std::move(asleep)) {
        if (!gpu.hwmon_dirs.empty()) _cap = KeptFile(gpu.hwmon_dirs.front() / "power1_cap");
    }
    GpuLimits read() override {
        GpuLimits out;
        if (_asleep && _asleep()) return out;
        unsigned char buf[1024];
        std::string_view raw = _metrics.read(reinterpret_cast<char*>(buf), sizeof buf);
        if (auto t = parse_gpu_metrics({buf, raw.size()}); t && t->indep_throttle)
            out.throttle_reasons = amd_throttle_reasons(*t->indep_throttle);
        out.power_limit_w = power_cap_w(_cap);
        return out;
    }

private:
    KeptFile _metrics, _cap;
    std::function<bool()> _asleep;
};

// One gt's throttle files: the status and each reason with its bit.
struct IntelGt {
    KeptFile status;
    std::vector<std::pair<KeptFile, unsigned>> reasons;
};

struct IntelReason {
    const char* name;
    unsigned bit;
};
constexpr IntelReason INTEL_REASONS[] = {
    {"pl1", gpu_throttle::POWER_CAP},  {"pl2", gpu_throttle::POWER_CAP},
    {"pl4", gpu_throttle::POWER_CAP},  {"thermal", gpu_throttle::THERMAL},
    {"ratl", gpu_throttle::THERMAL},   {"vr_thermalert", gpu_throttle::THERMAL},
    {"vr_tdc", gpu_throttle::CURRENT}, {"prochot", gpu_throttle::HW_SLOWDOWN},
};

class IntelThrottle final : public GpuThrottleReader {
public:
    IntelThrottle(std::vector<IntelGt> gts, std::function<bool()> asleep)
        : _gts(std::move(gts)), _asleep(std::move(asleep)) {}
    GpuLimits read() override {
        GpuLimits out;
        if (_asleep && _asleep()) return out;
        unsigned bits = 0;
        for (const auto& gt : _gts) {
            auto status = read_unsigned(gt.status);
            if (!status) return out;
            if (*status == 0) continue;
            unsigned named = 0;
            for (const auto& [file, bit] : gt.reasons)
                if (auto v = read_unsigned(file); v && *v != 0) named |= bit;
            bits |= named ? named : gpu_throttle::OTHER;
        }
        out.throttle_reasons = bits;
        return out;
    }

private:
    std::vector<IntelGt> _gts;
    std::function<bool()> _asleep;
};

// i915: gt/gtN/throttle_reason_<r>; xe: device/tileN/gtN/freq0/throttle/reason_<r>.
std::vector<IntelGt> intel_gts(const GpuDevice& gpu) {
    std::vector<IntelGt> out;
    auto add = [&](const std::filesystem::path& dir, const std::string& status, const std::string& prefix) {
        IntelGt gt{KeptFile(dir / status), {}};
        if (!gt.status.valid()) return;
        for (const auto& r : INTEL_REASONS) {
            KeptFile f(dir / (prefix + r.name));
            if (f.valid()) gt.reasons.emplace_back(std::move(f), r.bit);
        }
        out.push_back(std::move(gt));
    };
    if (gpu.driver == "i915") {
        for (const auto& gt : entries_named(gpu.card_dir / "gt", "gt", true))
            add(gt, "throttle_reason_status", "throttle_reason_");
    } else {
        for (const auto& tile : entries_named(gpu.card_dir / "device", "tile", true))
            for (const auto& gt : entries_named(tile, "gt", true)) add(gt / "freq0/throttle", "status", "reason_");
    }
    return out;
}

}  // namespace

std::unique_ptr<GpuThrottleReader> make_gpu_throttle_reader(const GpuDevice& gpu) {
    auto asleep = gpu.runtime_status.empty() ? std::function<bool()>{} : make_suspend_probe(gpu);
    if (gpu.driver == "amdgpu") {
        if (!KeptFile(gpu.device_dir / "gpu_metrics").valid()) return nullptr;
        return std::make_unique<AmdThrottle>(gpu, std::move(asleep));
    }
    if (gpu.driver == "i915" || gpu.driver == "xe") {
        auto gts = intel_gts(gpu);
        if (gts.empty()) return nullptr;
        return std::make_unique<IntelThrottle>(std::move(gts), std::move(asleep));
    }
    return nullptr;
}

}  // namespace velmora::platform
