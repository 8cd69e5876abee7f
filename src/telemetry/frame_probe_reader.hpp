#pragma once
// Reads the frame rings that Velmora's frame probe writes inside games (a
// Vulkan layer and an OpenGL preload, Linux): picks the game, and hands over
// the frames it presented since the previous read.
//
// Every ring is untrusted input: it must be a regular file of this user with
// the exact ring size and a valid header whose pid matches its name; counts
// and stamps are checked before use, so a torn or hostile ring yields no
// reading (never a crash, never a made-up frame).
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
    std::filesystem::path folder = platform::shared_memory_folder();  // where the rings live
    std::function<std::optional<long long>()> foreground_pid;        // may be empty: no foreground known
    std::function<bool(long long)> process_exists = platform::process_exists;
    std::function<std::uint64_t()> now_ns = platform::monotonic_ns;  // the probe's clock, ns
    std::optional<std::uint32_t> owner_uid;  // absent: this process's effective user
    long long own_pid = 0;                   // never measured (Velmora's own window)
};

// A ring that has not presented for this long no longer counts as a game.
inline constexpr std::uint64_t FRAME_PROBE_SILENCE_NS = 2'000'000'000;
// Rings looked at per read at most: a folder flooded with names costs no more.
inline constexpr std::size_t FRAME_PROBE_MAX_RINGS = 64;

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
