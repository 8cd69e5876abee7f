#pragma once
// A sysfs or procfs file kept open and re-read from offset 0 (the kernel
// regenerates the content on every read at offset 0), so a poll costs one
// pread and no open/close.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::platform::linux_detail {

class KeptFile {
public:
    KeptFile() = default;
    explicit KeptFile(const std::filesystem::path& path) : _fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    // `rel` under an open folder.
    KeptFile(int dirfd, const char* rel) : _fd(::openat(dirfd, rel, O_RDONLY | O_CLOEXEC)) {}
    KeptFile(KeptFile&& other) noexcept : _fd(std::exchange(other._fd, -1)), _length(other._length) {}
    KeptFile& operator=(KeptFile&& other) noexcept {
        if (this != &other) {
            reset();
            _fd = std::exchange(other._fd, -1);
            _length = other._length;
        }
        return *this;
    }
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    ~KeptFile() { reset(); }

    bool valid() const { return _fd >= 0; }

    // One attribute value: up to `size` bytes from offset 0; empty on any
    // error. Single-value sysfs attributes are produced whole by one read.
    std::string_view read(char* buf, std::size_t size) const {
        if (_fd < 0) return {};
        ssize_t n;
        do {
            n = ::pread(_fd, buf, size, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return {};
        return {buf, static_cast<std::size_t>(n)};
    }

    // The whole file into `out` (grown as needed, kept for reuse). A short
    // read is not the end: seq_file (/proc/cpuinfo, /proc/meminfo) hands out
    // one record batch per read, so this reads until read() gives 0.
    bool read_all(std::string& out) const {
        if (_fd < 0) return false;
        if (out.size() < 4096) out.resize(4096);
        std::size_t total = 0;
        for (;;) {
            if (total == out.size()) out.resize(out.size() * 2);
            ssize_t n = ::pread(_fd, out.data() + total, out.size() - total, static_cast<off_t>(total));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) break;
            total += static_cast<std::size_t>(n);
        }
        _length = total;
        return total > 0;
    }
    std::size_t last_length() const { return _length; }

private:
    void reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    int _fd = -1;
    mutable std::size_t _length = 0;
};

// A single unsigned attribute ("156\n"); absent when unreadable or not a number.
inline std::optional<std::uint64_t> read_unsigned(const KeptFile& f) {
    char buf[64];
    std::string_view s = f.read(buf, sizeof buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// The entries of `dir` whose names start with `prefix` (and, with `numbered`,
// go on with digits only: cpu12, not cpufreq), in name order.
inline std::vector<std::filesystem::path> entries_named(const std::filesystem::path& dir, std::string_view prefix,
                                                        bool numbered) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        if (numbered &&
            (name.size() == prefix.size() || name.find_first_not_of("0123456789", prefix.size()) != std::string::npos))
            continue;
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace velmora::platform::linux_detail
