#include "platform/system_counters.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/linux/kept_file.hpp"

namespace velmora::platform {
namespace {

using linux_detail::entries_named;
using linux_detail::KeptFile;
using linux_detail::read_unsigned;

class LinuxPressure final : public PressureReader {
public:
    explicit LinuxPressure(const std::filesystem::path& proc)
        : _cpu(proc / "pressure/cpu"), _io(proc / "pressure/io"), _memory(proc / "pressure/memory") {}
    PressureFile cpu() override { return read(_cpu); }
    PressureFile io() override { return read(_io); }
    PressureFile memory() override { return read(_memory); }

private:
    PressureFile read(const KeptFile& f) {
        char buf[256];
        return parse_pressure(f.read(buf, sizeof buf));
    }
    KeptFile _cpu, _io, _memory;
};

class LinuxVmCounters final : public VmCountersReader {
public:
    explicit LinuxVmCounters(const std::filesystem::path& proc) : _file(proc / "vmstat") {
        const long page = ::sysconf(_SC_PAGESIZE);
        _page_mb = (page > 0 ? static_cast<double>(page) : 4096.0) / 1e6;
    }
    VmCounters read() override {
        if (!_file.read_all(_buf)) return {};
        return parse_vmstat(std::string_view(_buf.data(), _file.last_length()));
    }
    double page_size_mb() const override { return _page_mb; }

private:
    KeptFile _file;
    std::string _buf;
    double _page_mb = 0.004096;
};

class LinuxCpuFrequency final : public CpuFrequencyReader {
public:
    explicit LinuxCpuFrequency(const std::filesystem::path& sys) {
        for (const auto& policy : entries_named(sys / "devices/system/cpu/cpufreq", "policy", true)) {
            KeptFile max(policy / "cpuinfo_max_freq");
            if (auto khz = read_unsigned(max); khz && *khz > 0 && (!_max_mhz || *khz / 1000.0 > *_max_mhz))
                _max_mhz = *khz / 1000.0;
            KeptFile cur(policy / "scaling_cur_freq");
            if (cur.valid()) _current.push_back(std::move(cur));
        }
    }
    CpuFrequency read(bool current) override {
        CpuFrequency out;
        out.max_mhz = _max_mhz;
        if (!current) return out;
        for (const auto& f : _current)
            if (auto khz = read_unsigned(f); khz && *khz > 0 && (!out.current_mhz || *khz / 1000.0 > *out.current_mhz))
                out.current_mhz = *khz / 1000.0;
        return out;
    }

private:
    std::optional<double> _max_mhz;
    std::vector<KeptFile> _current;
};

class LinuxThermalThrottle final : public ThermalThrottleReader {
public:
    explicit LinuxThermalThrottle(const std::filesystem::path& sys) {
        std::set<std::string> packages;
        for (const auto& cpu : entries_named(sys / "devices/system/cpu", "cpu", true)) {
            KeptFile core(cpu / "thermal_throttle/core_throttle_count");
            if (!core.valid()) continue;
            _counters.push_back(std::move(core));
            KeptFile id_file(cpu / "topology/physical_package_id");
            char buf[32];
            std::string id(id_file.read(buf, sizeof buf));
            if (packages.insert(id).second) {
                KeptFile package(cpu / "thermal_throttle/package_throttle_count");
                if (package.valid()) _counters.push_back(std::move(package));
            }
        }
    }
    std::optional<std::uint64_t> read() override {
        if (_counters.empty()) return std::nullopt;
        std::uint64_t sum = 0;
        for (const auto& f : _counters) {
            auto v = read_unsigned(f);
            if (!v) return std::nullopt;  // a half sum would look like a fall
            sum += *v;
        }
        return sum;
    }

private:
    std::vector<KeptFile> _counters;
};

class LinuxRaplLimit final : public RaplLimitReader {
public:
    explicit LinuxRaplLimit(const std::filesystem::path& sys) {
        for (const auto& zone : entries_named(sys / "class/powercap", "intel-rapl:", true)) {
            KeptFile name(zone / "name");
            char buf[64];
            std::string_view n = name.read(buf, sizeof buf);
            if (!n.starts_with("package")) continue;
            KeptFile limit(zone / "constraint_0_power_limit_uw");
            if (!limit.valid()) continue;
            _limits.push_back({std::move(limit), read_unsigned(KeptFile(zone / "constraint_0_max_power_uw"))});
        }
    }
    std::optional<double> read() override {
        if (_limits.empty()) return std::nullopt;
        double watts = 0;
        for (const auto& [file, max_uw] : _limits) {
            auto uw = read_unsigned(file);
            if (!uw || *uw == 0) return std::nullopt;
            // Firmware that sets no limit leaves a placeholder far above what
            // the package may draw (4090 W beside a 95 W maximum): no limit to report.
            if (max_uw && *max_uw > 0 && *uw > *max_uw) return std::nullopt;
            watts += static_cast<double>(*uw) / 1e6;
        }
        return watts;
    }

private:
    std::vector<std::pair<KeptFile, std::optional<std::uint64_t>>> _limits;  // limit file, its maximum (µW)
};

}  // namespace

std::unique_ptr<PressureReader> make_pressure_reader(const std::filesystem::path& proc_root) {
    return std::make_unique<LinuxPressure>(proc_root);
}
std::unique_ptr<VmCountersReader> make_vm_counters_reader(const std::filesystem::path& proc_root) {
    return std::make_unique<LinuxVmCounters>(proc_root);
}
std::unique_ptr<CpuFrequencyReader> make_cpu_frequency_reader(const std::filesystem::path& sys_root) {
    return std::make_unique<LinuxCpuFrequency>(sys_root);
}
std::unique_ptr<ThermalThrottleReader> make_thermal_throttle_reader(const std::filesystem::path& sys_root) {
    return std::make_unique<LinuxThermalThrottle>(sys_root);
}
std::unique_ptr<RaplLimitReader> make_rapl_limit_reader(const std::filesystem::path& sys_root) {
    return std::make_unique<LinuxRaplLimit>(sys_root);
}

}  // namespace velmora::platform
