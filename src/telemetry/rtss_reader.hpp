#pragma once
// Frame rate and frame time of hooked games from the shared memory that
// RivaTuner Statistics Server publishes ("RTSSSharedMemoryV2"). The scan of
// the mapping is a pure function over a byte image; RtssReader adds the
// mapping, viewed in place, and the choice of the game.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "telemetry/source_records.hpp"

namespace velmora::telemetry {

inline constexpr const char* RTSS_SHARED_MEMORY_NAME = "RTSSSharedMemoryV2";
inline constexpr std::uint32_t RTSS_SIGNATURE = 0x52545353;    // 'RTSS', bytes 53 53 54 52
inline constexpr std::uint32_t RTSS_MIN_VERSION = 0x00020000;  // 2.0: entries readable
inline constexpr std::size_t RTSS_HEADER_COPY = 32;            // bytes copied to validate the header
inline constexpr std::size_t RTSS_ENTRY_MIN_SIZE = 284;        // bytes of an entry that are read
inline constexpr std::uint32_t RTSS_MAX_ENTRIES = 4096;
inline constexpr std::size_t RTSS_MAX_IMAGE = 64u << 20;  // 64 MiB copy limit

struct RtssHeader {
    std::uint32_t signature = 0;
    std::uint32_t version = 0;
    std::uint32_t app_entry_size = 0;  // bytes per application entry (12416 on RTSS 2.21)
    std::uint32_t app_arr_offset = 0;  // bytes from the mapping start to the first entry
    std::uint32_t app_arr_size = 0;    // number of entries
};

// The header of an image: absent when it holds fewer than 32 bytes or the
// signature is wrong.
std::optional<RtssHeader> parse_rtss_header(std::span<const unsigned char> image);

// Bytes needed for the whole entry array (offset + count × entry size), or
// absent when the header forbids reading entries: version below 2.0, entry
// size below 284, count of 0 or above 4096, total of 0 or above 64 MiB.
std::optional<std::size_t> rtss_entries_extent(const RtssHeader& header);

// Frame rate of one entry (frames per second): the averaged window
// frames × 1000 ÷ (time1 − time0), else 1000000 ÷ frame time; each only
// when strictly between 0 and 10000. Times in ms, frame time in µs.
std::optional<double> rtss_entry_fps(std::uint32_t time0_ms, std::uint32_t time1_ms, std::uint32_t frames,
                                     std::uint32_t frame_time_us);
// Frame time of an entry that has a frame rate (ms): the last frame first,
// else the window average.
std::optional<double> rtss_entry_frametime_ms(std::uint32_t time0_ms, std::uint32_t time1_ms, std::uint32_t frames,
                                              std::uint32_t frame_time_us);

// Every usable entry of an image that starts with the header, in array
// order: entries with a frame rate (fps, frame time, name when not empty,
// pid) and name-only entries (name and pid). Empty slots (pid 0) and
// entries with neither are skipped; the scan ends at the first entry that
// the image (or the 284 bytes it needs) does not fully hold. The image may
// be the live mapping: each entry is copied once before it is decoded.
std::vector<RtssMetrics> scan_rtss_apps(std::span<const unsigned char> image);

// The game to report among `apps`: the entry with a frame rate whose pid is
// the non-zero `target_pid`; else the fastest (earliest on ties); else the
// first with a name; else an empty record.
RtssMetrics choose_rtss_app(const std::vector<RtssMetrics>& apps, std::optional<long long> target_pid);

class RtssReader {
public:
    // Hands `visit` at most `max_bytes` from the start of the mapping, in
    // place; false when the mapping does not exist.
    using Visit = std::function<void(std::span<const unsigned char>)>;
    using MappingReader = std::function<bool(std::size_t max_bytes, const Visit& visit)>;
    // The pid of the process owning the foreground window, or absent.
    using ForegroundPid = std::function<std::optional<long long>()>;

    // `foreground_pid` empty: get_foreground_pid(). `mapping` empty: the real
    // "RTSSSharedMemoryV2" mapping (absent on Linux).
    explicit RtssReader(ForegroundPid foreground_pid = {}, MappingReader mapping = {});

    // The header can be read and its signature matches.
    bool available() const;
    std::vector<RtssMetrics> list_apps() const;
    // Absent: RTSS is not running (no valid header). Otherwise a record,
    // empty when no game is hooked. `target_pid` absent: the foreground pid.
    std::optional<RtssMetrics> read(std::optional<long long> target_pid = std::nullopt) const;

private:
    std::optional<RtssHeader> _open_header() const;
    std::vector<RtssMetrics> _list_apps(const RtssHeader& header) const;

    ForegroundPid _foreground_pid;
    MappingReader _mapping;
};

}  // namespace velmora::telemetry
