#pragma once
// Wire format of a frame ring and of its announcement.
//
// The ring lives in a sealed memfd of the game's own ("memfd:velmora-frames"):
// it cannot be shrunk, grown or (where the kernel has the seal) written by
// anyone but the mapping the probe made, so no other program can make a write
// of the game's fault. The probe announces it with a small file in the ring
// folder, "velmora-frames-<pid>" (mode 0600), written once and never mapped:
// a FrameRingAnnouncement naming the process and the descriptor number. A
// reader of the same user opens /proc/<pid>/fd/<descriptor>, checks the seals,
// the size and the header against the announcement, and copies from it with
// pread. A file of the folder can be cut short, replaced or removed by any
// program of the user: the game never reads it again, and the reader treats it
// as untrusted.
//
// One writer (the probe, serialised inside the game), any number of readers,
// no lock. The writer, for frame number n (0-based, counting since the ring
// was created):
//     stamps[n % capacity].store(t_ns, release);
//     write_count.store(n + 1, release);
// A reader loads write_count (acquire), copies the stamps it wants (acquire
// loads), then loads write_count again. A stamp of frame i is trustworthy only
// when i + capacity > the second count: otherwise the writer may have reused
// its slot while it was copied. Readers treat every field as untrusted.
//
// Header-only and dependency-free so that the probe (loaded into games) and
// the reader share it without sharing anything else.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmora::probe {

inline constexpr std::uint32_t FRAME_RING_MAGIC = 0x52464C56u;  // "VLFR" in memory
// 2: the ring in a sealed memfd, found through its announcement.
inline constexpr std::uint32_t FRAME_RING_VERSION = 2;
// Slots in the ring: a power of two, 8192 frames = 13.6 s at 600 fps,
// comfortably more than one poll of the reader even at 10 000 frames/s.
inline constexpr std::uint32_t FRAME_RING_CAPACITY = 8192;
inline constexpr std::size_t FRAME_RING_NAME_BYTES = 128;
// The announcement's name in the ring folder: this prefix followed by the
// decimal pid; a writer outside the first pid namespace adds '-' and its
// namespace's inode, so games of two numberings that share one /dev/shm never
// share a name.
inline constexpr const char* FRAME_RING_NAME_PREFIX = "velmora-frames-";
// The memfd's name, as /proc/<pid>/fd shows it ("/memfd:velmora-frames").
inline constexpr const char* FRAME_RING_MEMFD_NAME = "velmora-frames";
// The kernel's fixed inode number of the first (the host's) pid namespace.
inline constexpr std::uint64_t FRAME_RING_HOST_PID_NAMESPACE = 0xEFFFFFFCu;

// Which presentation call was timestamped (the last one the process used).
enum class FrameApi : std::uint32_t { UNKNOWN = 0, VULKAN = 1, GLX = 2, EGL = 3 };

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the ring needs address-free 64-bit atomics");

struct FrameRingHeader {
    std::uint32_t magic;         // FRAME_RING_MAGIC, written last at creation
    std::uint32_t version;       // FRAME_RING_VERSION
    std::uint32_t header_bytes;  // sizeof(FrameRingHeader): offset of the stamps
    std::uint32_t capacity;      // slots in the ring, FRAME_RING_CAPACITY
    std::int32_t pid;            // writer's process id, equals the announcement's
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

// The whole memfd: the header followed by `capacity` timestamps, each
// the CLOCK_MONOTONIC time of one present in ns (0 = never written).
struct FrameRing {
    FrameRingHeader header;
    std::atomic<std::uint64_t> stamps_ns[FRAME_RING_CAPACITY];
};
inline constexpr std::size_t FRAME_RING_BYTES = sizeof(FrameRing);
static_assert(FRAME_RING_BYTES == 256 + 8 * FRAME_RING_CAPACITY);

inline constexpr std::uint32_t FRAME_ANNOUNCEMENT_MAGIC = 0x41464C56u;  // "VLFA" in memory
inline constexpr std::uint32_t FRAME_ANNOUNCEMENT_VERSION = 1;
// Descriptor numbers an announcement may name: beyond any process's table.
inline constexpr std::int32_t FRAME_ANNOUNCEMENT_MAX_FD = 1 << 20;

// The whole announcement file, written in one write(2) after the ring is
// sealed and its header complete. Its fields equal the ring header's.
struct FrameRingAnnouncement {
    std::uint32_t magic;          // FRAME_ANNOUNCEMENT_MAGIC
    std::uint32_t version;        // FRAME_ANNOUNCEMENT_VERSION
    std::int32_t pid;             // the writer's pid in its own namespace, as in the file name
    std::int32_t fd;              // the ring's descriptor number in the writer
    std::uint64_t start_ticks;    // the writer's start, clock ticks after boot (0: unknown)
    std::uint64_t pid_namespace;  // inode of the writer's pid namespace (0: unknown)
};
static_assert(sizeof(FrameRingAnnouncement) == 32);

}  // namespace velmora::probe
