#include <charconv>
#include <system_error>

#include "platform/disk_counters.hpp"

namespace velmora::platform {
namespace {

constexpr std::uint64_t SECTOR_BYTES = 512;  // diskstats counts 512-byte sectors whatever the device's own size

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

namespace detail {

bool parse_diskstats_row(std::string_view line, std::string_view& name, DiskTotals& totals) {
    // One pass: each of the first 14 fields is split off and, but for the
    // name (the third), taken as a whole number on the spot.
    std::uint64_t values[14] = {};
    std::size_t count = 0;
    const char* at = line.data();
    const char* const end = at + line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (count < 14) {
        while (at < end && blank(*at)) ++at;
        if (at == end) break;
        const char* start = at;
        while (at < end && !blank(*at)) ++at;
        if (count == 2) {
            name = std::string_view(start, static_cast<std::size_t>(at - start));
        } else {
            auto [ptr, ec] = std::from_chars(start, at, values[count]);
            if (ec != std::errc() || ptr != at) return false;
        }
        ++count;
    }
    if (count < 14) return false;
    totals.read_bytes = values[5] * SECTOR_BYTES;
    totals.written_bytes = values[9] * SECTOR_BYTES;
    return true;
}

}  // namespace detail

bool is_excluded_block_device(std::string_view name) {
    for (std::string_view prefix : {"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"})
        if (starts_with(name, prefix)) return true;
    return false;
}

bool looks_like_partition(std::string_view name) {
    // Disks whose names end in a digit put a "p" before the partition number.
    if (starts_with(name, "nvme") || starts_with(name, "mmcblk")) {
        auto p = name.rfind('p');
        return p != std::string_view::npos && p > 0 && all_digits(name.substr(p + 1)) && name[p - 1] >= '0' &&
               name[p - 1] <= '9';
    }
    for (std::string_view prefix : {"xvd", "sd", "vd", "hd"}) {
        if (!starts_with(name, prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        std::size_t letters = 0;
        while (letters < rest.size() && rest[letters] >= 'a' && rest[letters] <= 'z') ++letters;
        return letters > 0 && all_digits(rest.substr(letters));
    }
    return false;
}

bool counts_as_disk(std::string_view name, const std::filesystem::path& sys_root) {
    if (name.empty() || is_excluded_block_device(name)) return false;
    std::error_code ec;
    const auto block = sys_root / "block";
    if (std::filesystem::is_directory(block, ec)) {
        // sysfs writes a "/" in a device name ("cciss/c0d0") as "!".
        std::string sys_name(name);
        for (auto& c : sys_name)
            if (c == '/') c = '!';
        return std::filesystem::exists(block / sys_name, ec);
    }
    return !looks_like_partition(name);
}

DiskstatsCounters::DiskstatsCounters(std::filesystem::path proc_root, std::filesystem::path sys_root,
                                     const common::Clock& clock)
    : _proc_root(std::move(proc_root)), _sys_root(std::move(sys_root)), _clock(clock) {
    _last = read_totals();
    _last_time = _clock.monotonic();
}

std::optional<DiskTotals> DiskstatsCounters::read_totals() {
    constexpr std::size_t MAX_BYTES = 1 << 20;  // a machine with thousands of block devices
    if (!_file) {
        _file.reset(std::fopen((_proc_root / "diskstats").string().c_str(), "rb"));
        if (!_file) return std::nullopt;
        // Unbuffered: each fread is one read(2) straight into _text.
        std::setvbuf(_file.get(), nullptr, _IONBF, 0);
    }
    std::rewind(_file.get());
    if (_text.size() < 8192) _text.resize(8192);
    std::size_t total = 0;
    // seq_file hands out about a page per read: read until a read gives 0.
    for (;;) {
        if (total == _text.size()) {
            if (_text.size() >= MAX_BYTES) break;
            _text.resize(_text.size() * 2);
        }
        std::size_t n = std::fread(_text.data() + total, 1, _text.size() - total, _file.get());
        total += n;
        if (n == 0) break;
    }
    if (std::ferror(_file.get()) || total == 0) {
        _file.reset();
        return std::nullopt;
    }
    std::clearerr(_file.get());
    return parse_diskstats(std::string_view(_text.data(), total), [this](std::string_view name) {
        auto it = _counts_cache.find(name);
        if (it != _counts_cache.end()) return it->second;
        bool counts = counts_as_disk(name, _sys_root);
        _counts_cache.emplace(std::string(name), counts);
        return counts;
    });
}

DiskRates DiskstatsCounters::sample() {
    if (_closed) return {};
    auto totals = read_totals();
    double now = _clock.monotonic();
    if (!totals) return {};
    DiskRates rates;
    double dt = now - _last_time;
    if (_last && dt > 0) {
        // A removed disk makes the sum go back; that interval reads as 0, not negative.
        auto rate = [dt](std::uint64_t now_bytes, std::uint64_t then_bytes) {
            return now_bytes >= then_bytes ? static_cast<double>(now_bytes - then_bytes) / dt : 0.0;
        };
        rates.read_bytes_per_sec = rate(totals->read_bytes, _last->read_bytes);
        rates.write_bytes_per_sec = rate(totals->written_bytes, _last->written_bytes);
    }
    if (dt > 0 || !_last) {
        _last = totals;
        _last_time = now;
    }
    return rates;
}

}  // namespace velmora::platform
