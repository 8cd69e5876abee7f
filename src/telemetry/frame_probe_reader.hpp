#pragma once
// Reads the frame rings that Velmora's frame probe writes inside games (a
// Vulkan layer and an OpenGL preload, Linux): picks the game, and hands over
// the frames it presented since the previous read.
//
// A game announces its ring with a small file in the ring folder; the ring
// itself is a sealed memfd the game holds, opened through /proc/<pid>/fd.
// Every announcement and ring is untrusted input: the announcement must be a
// regular file of this user with the exact size, naming the pid of its file
// name; the ring a file of this user whose size no one can change, with the
// exact ring size and a header that matches the announcement; counts and
// stamps are checked before use, so a torn or hostile ring yields no reading
// (never a crash, never a made-up frame). Both are copied out with pread,
// never mapped. An announcement whose process is gone (or whose pid now
// belongs to a later process) is removed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/source_records.hpp"
#include "platform/shared_objects.hpp"

namespace velmora::telemetry {

struct FrameProbeOptions {
    std::filesystem::path folder = platform::shared_memory_folder();  // where the announcements live
    std::function<std::optional<long long>()> foreground_pid;         // may be empty: no foreground known
    std::function<bool(long long)> process_exists = platform::process_exists;
    // Start time of a process, clock ticks after boot; absent: gone or unknown.
    std::function<std::optional<std::uint64_t>(long long)> process_start_ticks = platform::process_start_ticks;
    std::uint64_t pid_namespace = platform::own_pid_namespace();  // inode; 0: unknown
    // A ring written in another pid namespace: its writer's pid here.
    std::function<std::optional<long long>(std::uint64_t, long long, std::uint64_t)> pid_from_namespace =
        platform::pid_from_namespace;
    // Removes a stale announcement (folder, file name, identity).
    std::function<bool(const std::filesystem::path&, const std::string&, std::uint64_t)> remove_ring =
        platform::remove_shared_object;
    // Opens the ring that process `pid` (this side's numbering) holds as
    // descriptor `fd`; empty: platform::open_sealed_descriptor for `owner_uid`.
    std::function<platform::SealedDescriptor(long long pid, int fd)> open_ring;
    std::function<std::uint64_t()> now_ns = platform::monotonic_ns;  // the probe's clock, ns
    std::optional<std::uint32_t> owner_uid;                          // absent: this process's effective user
    long long own_pid = 0;                                           // never measured (Velmora's own window)
};

// A ring that has not presented for this long no longer counts as a game.
inline constexpr std::uint64_t FRAME_PROBE_SILENCE_NS = 2'000'000'000;
// Announcements looked at per read at most: a folder flooded with names costs no more.
inline constexpr std::size_t FRAME_PROBE_MAX_RINGS = 64;
// Frame times outside this range are no frames a game shows: dropped and
// counted (FrameProbeMetrics::implausible), never a frame rate.
inline constexpr double FRAME_TIME_MIN_MS = 0.05;
inline constexpr double FRAME_TIME_MAX_MS = 10'000.0;

class FrameProbeReader {
public:
    explicit FrameProbeReader(FrameProbeOptions options = {});
    ~FrameProbeReader();
    FrameProbeReader(const FrameProbeReader&) = delete;
    FrameProbeReader& operator=(const FrameProbeReader&) = delete;

    // Absent when no live ring exists (no game with the probe). Otherwise the
    // chosen game (the foreground one, else the one shown last time while it
    // still presents, else the one that presented most recently) with the
    // frames it presented since the previous read; fps and frame time are
    // absent when it presented fewer than two frames meanwhile.
    std::optional<FrameProbeMetrics> read();

private:
    struct Ring;
    // Takes a listed announcement: read when new or replaced, its writer's
    // pid mapped to ours, its ring opened, and marked listed; dropped when
    // stale or our own.
    void take(const platform::SharedObjectEntry& entry, bool& walked);
    FrameProbeOptions _options;
    std::map<std::string, std::unique_ptr<Ring>> _rings;  // by file name
    std::string _chosen;                                  // file name of last read's game
    // The folder is listed again only when the watch saw its entries change;
    // in between the last listing serves.
    std::unique_ptr<platform::FolderWatch> _watch;
    bool _watch_tried = false;
    std::vector<platform::SharedObjectEntry> _listing;
};

}  // namespace velmora::telemetry
