#pragma once
// Wire format of a frame ring: the per-process POSIX shared-memory object
// "/velmora-frames-<pid>" (mode 0600) that the frame probe inside a game
// writes and Velmora's reader maps read-only.
//
// One writer (the probe, serialised inside the game), any number of readers,
// no lock. The writer, for frame number n (0-based, counting since the ring
// was created):
//     stamps[n % capacity].store(t_ns, release);
//     write_count.store(n + 1, release);
// A reader loads write_count (acquire), copies the stamps it wants (acquire
// loads), then loads write_count again. A stamp of frame i is trustworthy only
// when i + capacity > the second count: otherwise the writer may have reused
// its slot while it was copied. Readers treat every field as untrusted: the
// file belongs to the same user, but any program of that user can write it.
//
// Header-only and dependency-free so that the probe (loaded into games) and
// the reader share it without sharing anything else.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmora::probe {

inline constexpr std::uint32_t FRAME_RING_MAGIC = 0x52464C56u;  // "VLFR" in memory
inline constexpr std::uint32_t FRAME_RING_VERSION = 1;
// Slots in the ring: a power of two, 8192 frames = 13.6 s at 600 fps,
// comfortably more than one poll of the reader even at 10 000 frames/s.
inline constexpr std::uint32_t FRAME_RING_CAPACITY = 8192;
inline constexpr std::size_t FRAME_RING_NAME_BYTES = 128;
// Shared-memory object name: this prefix followed by the decimal pid; a
// writer outside the first pid namespace adds '-' and its namespace's inode,
// so games of two numberings that share one /dev/shm never share a name.
inline constexpr const char* FRAME_RING_NAME_PREFIX = "/velmora-frames-";
// The kernel's fixed inode number of the first (the host's) pid namespace.
inline constexpr std::uint64_t FRAME_RING_HOST_PID_NAMESPACE = 0xEFFFFFFCu;

// Which presentation call was timestamped (the last one the process used).
enum class FrameApi : std::uint32_t { UNKNOWN = 0, VULKAN = 1, GLX = 2, EGL = 3 };

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the ring needs address-free 64-bit atomics");

struct FrameRingHeader {
    std::uint32_t magic;         // FRAME_RING_MAGIC, written last at creation
    std::uint32_t version;       // FRAME_RING_VERSION
    std::uint32_t header_bytes;  // sizeof(FrameRingHeader): offset of the stamps
    std::uint32_t capacity;      // slots in the ring, FRAME_RING_CAPACITY
    std::int32_t pid;            // writer's process id, equals the pid in the object name
    std::uint32_t api;           // FrameApi
    // The writer's start, in clock ticks after boot (field 22 of
    // /proc/<pid>/stat; 0: unknown): with the pid, the process's identity,
    // so a reused pid is not taken for the game that wrote the ring.
    std::uint64_t start_ticks;
    char process_name[FRAME_RING_NAME_BYTES];  // executable name, NUL-terminated UTF-8
    // Inode of the writer's pid namespace (/proc/self/ns/pid; 0: unknown).
    // A game in a container of its own numbering (Flatpak) writes the pid it
    // sees there; a reader elsewhere maps it through NSpid.
    std::uint64_t pid_namespace;
    alignas(64) std::atomic<std::uint64_t> write_count;  // frames written since creation
    std::uint8_t pad[56];
};
static_assert(sizeof(FrameRingHeader) == 256);
static_assert(offsetof(FrameRingHeader, write_count) == 192);

// The whole shared object: the header followed by `capacity` timestamps, each
// the CLOCK_MONOTONIC time of one present in ns (0 = never written).
struct FrameRing {
    FrameRingHeader header;
    std::atomic<std::uint64_t> stamps_ns[FRAME_RING_CAPACITY];
};
inline constexpr std::size_t FRAME_RING_BYTES = sizeof(FrameRing);
static_assert(FRAME_RING_BYTES == 256 + 8 * FRAME_RING_CAPACITY);

}  // namespace velmora::probe
