#pragma once
// Counters the kernel keeps about stalls and limits, each read by a reader of
// its own. They report raw counters and levels; rates and "since the last
// poll" are the caller's business (it owns the clock).
//
// Linux:
//   pressure   /proc/pressure/{cpu,io,memory}: "some"/"full" lines, avg10 in %
//              of wall time, total in µs (cpu's "full" line is all zeros
//              before 5.13 and absent before 5.9; a missing line is absent).
//   vmstat     /proc/vmstat pgmajfault, pswpin, pswpout (pages since boot).
//   cpufreq    devices/system/cpu/cpufreq/policyN/{scaling_cur_freq,
//              cpuinfo_max_freq} (kHz): the highest current and highest
//              maximum over the policies.
//   throttle   devices/system/cpu/cpuN/thermal_throttle/core_throttle_count
//              for every CPU, package_throttle_count once per package (every
//              CPU of a package shows the same package counter).
//   RAPL       class/powercap/intel-rapl:N (the "package-N" zones; AMD's
//              driver uses the same names) constraint_0_power_limit_uw, the
//              long-term limit the firmware enforces (µW).
// Every file is opened once and re-read from offset 0. A file that cannot
// be opened or parsed gives an absent value, never a zero.
//
// Windows: no such counters; every reader reports absent.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace velmora::platform {

// One "some" or "full" line of a pressure file.
struct PressureLine {
    double avg10_pct = 0;        // % of the last 10 s that tasks were stalled
    std::uint64_t total_us = 0;  // µs stalled since boot
};

struct PressureFile {
    std::optional<PressureLine> some;
    std::optional<PressureLine> full;
};

// Absent lines stay absent; a line that does not have both avg10 and total is absent.
PressureFile parse_pressure(std::string_view text);

struct VmCounters {
    std::optional<std::uint64_t> major_faults;    // pgmajfault, faults since boot
    std::optional<std::uint64_t> swap_in_pages;   // pswpin, pages since boot
    std::optional<std::uint64_t> swap_out_pages;  // pswpout, pages since boot
};

VmCounters parse_vmstat(std::string_view text);

class PressureReader {
public:
    virtual ~PressureReader() = default;
    virtual PressureFile cpu() = 0;
    virtual PressureFile io() = 0;
    virtual PressureFile memory() = 0;
};

class VmCountersReader {
public:
    virtual ~VmCountersReader() = default;
    virtual VmCounters read() = 0;
    virtual double page_size_mb() const = 0;  // MB in one page
};

struct CpuFrequency {
    std::optional<double> current_mhz;  // MHz, highest scaling_cur_freq
    std::optional<double> max_mhz;      // MHz, highest cpuinfo_max_freq
};

class CpuFrequencyReader {
public:
    virtual ~CpuFrequencyReader() = default;
    // `current`: whether to read the current clocks (slow on some drivers);
    // the maxima are read once at construction.
    virtual CpuFrequency read(bool current) = 0;
};

class ThermalThrottleReader {
public:
    virtual ~ThermalThrottleReader() = default;
    // The sum of the core counters and one package counter per package;
    // absent where the kernel has no thermal_throttle folders.
    virtual std::optional<std::uint64_t> read() = 0;
};

class RaplLimitReader {
public:
    virtual ~RaplLimitReader() = default;
    // W, the sum of the packages' long-term limits; absent where unreadable.
    virtual std::optional<double> read() = 0;
};

// The readers of this platform under the given roots (Linux: "/proc" and
// "/sys"; ignored on Windows).
std::unique_ptr<PressureReader> make_pressure_reader(const std::filesystem::path& proc_root = "/proc");
std::unique_ptr<VmCountersReader> make_vm_counters_reader(const std::filesystem::path& proc_root = "/proc");
std::unique_ptr<CpuFrequencyReader> make_cpu_frequency_reader(const std::filesystem::path& sys_root = "/sys");
std::unique_ptr<ThermalThrottleReader> make_thermal_throttle_reader(const std::filesystem::path& sys_root = "/sys");
std::unique_ptr<RaplLimitReader> make_rapl_limit_reader(const std::filesystem::path& sys_root = "/sys");

}  // namespace velmora::platform
