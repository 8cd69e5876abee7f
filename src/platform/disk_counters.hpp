#pragma once
// Disk throughput of the whole machine: Windows performance counters (PDH),
// Linux /proc/diskstats over the monotonic time between two samples.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace velmora::platform {

struct DiskRates {
    std::optional<double> read_bytes_per_sec;   // B/s
    std::optional<double> write_bytes_per_sec;  // B/s
};

// Opened counters. Not thread-safe: the owner serialises sample and close.
class DiskCounters {
public:
    virtual ~DiskCounters() = default;
    // Rates since the previous sample (the first covers the time since
    // opening). A side is absent when its counter gave no valid value; both
    // are absent on any error and after close.
    virtual DiskRates sample() = 0;
    // Releases the counters; final.
    virtual void close() = 0;
};

// Windows: the first of these English counter pairs that can be added to a
// query of its own, collected once so that the next collection gives a rate:
//   PhysicalDisk(_Total), PhysicalDisk(0 C:), PhysicalDisk(0), LogicalDisk(C:),
//   each with "Disk Read Bytes/sec" and "Disk Write Bytes/sec".
// Linux: DiskstatsCounters on /proc and /sys.
// Null when no counters work.
std::unique_ptr<DiskCounters> open_disk_counters();

// ---- Linux /proc/diskstats (pure parts usable on every platform) ----

struct DiskTotals {
    std::uint64_t read_bytes = 0;     // bytes read since boot (sectors × 512)
    std::uint64_t written_bytes = 0;  // bytes written since boot (sectors × 512)
};

// Devices that never count: loop*, ram*, zram* (memory and file backed),
// dm-* and md* (device-mapper and software RAID sit on top of real disks
// that are counted already), sr* (optical), fd* (floppy), nbd* (network).
bool is_excluded_block_device(std::string_view name);

// Partitions by their kernel names: sda1, vdb2, xvda1, hdc3, nvme0n1p2, mmcblk0p1.
bool looks_like_partition(std::string_view name);

// Whether a /proc/diskstats row counts: not excluded, and a whole disk —
// listed in <sys_root>/block when that folder exists (partitions never are),
// else judged by its name.
bool counts_as_disk(std::string_view name, const std::filesystem::path& sys_root);

// Sums the rows for which `counts(name)` is true. Absent when the text has no
// rows or any row is malformed (fewer than the 14 fields every kernel since
// 2.6 writes, or a field that is not a number).
template <class Pred>
std::optional<DiskTotals> parse_diskstats(std::string_view text, Pred counts);

class DiskstatsCounters final : public DiskCounters {
public:
    explicit DiskstatsCounters(std::filesystem::path proc_root = "/proc", std::filesystem::path sys_root = "/sys",
                               const common::Clock& clock = common::system_clock());
    // The reading at creation worked; otherwise samples need a second reading.
    bool ok() const { return _last.has_value(); }
    DiskRates sample() override;
    void close() override {
        _closed = true;
        _file.reset();
    }

private:
    std::optional<DiskTotals> read_totals();

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Kept open and read again from the start (procfs makes the content anew
    // at offset 0); opened again only after a failed read.
    std::unique_ptr<std::FILE, FileCloser> _file;
    std::string _text;  // reused buffer

    std::filesystem::path _proc_root;
    std::filesystem::path _sys_root;
    const common::Clock& _clock;
    std::map<std::string, bool, std::less<>> _counts_cache;  // device name → counts
    std::optional<DiskTotals> _last;
    double _last_time = 0.0;  // s, monotonic
    bool _closed = false;
};

// ---- template definition ----

namespace detail {
bool parse_diskstats_row(std::string_view line, std::string_view& name, DiskTotals& totals);
}

template <class Pred>
std::optional<DiskTotals> parse_diskstats(std::string_view text, Pred counts) {
    DiskTotals sum;
    bool any = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        std::string_view name;
        DiskTotals row;
        if (!detail::parse_diskstats_row(line, name, row)) return std::nullopt;
        any = true;
        if (!counts(name)) continue;
        sum.read_bytes += row.read_bytes;
        sum.written_bytes += row.written_bytes;
    }
    if (!any) return std::nullopt;
    return sum;
}

}  // namespace velmora::platform
