#pragma once
// Wire format of the overlay's shared state: the per-user file
// "velmora-hud-<uid>" (mode 0600) in the frame-ring folder (/dev/shm), a fixed
// size, written in place by Velmora and only ever read by the frame probe.
//
// One writer, seqlock-style: the writer makes `seq` odd, writes the rest,
// then makes `seq` even again (one pwrite each). A reader copies the whole
// file with one pread, reads `seq` again with a second one, and uses the copy
// only when both reads saw the same even value. The probe reads from a thread
// of its own, never from a present, and never waits for the writer: a torn
// or missing file just means "no sensor figures". Readers treat every field
// as untrusted (any program of the user can write the file).
//
// Header-only and dependency-free so that the probe and Velmora share it.
#include <cstddef>
#include <cstdint>

namespace velmora::probe {

inline constexpr std::uint32_t HUD_STATE_MAGIC = 0x44554856u;  // "VHUD" in memory
inline constexpr std::uint32_t HUD_STATE_VERSION = 1;
// File name in the ring folder: this prefix followed by the decimal uid.
inline constexpr const char* HUD_STATE_NAME_PREFIX = "velmora-hud-";
inline constexpr std::size_t HUD_GAME_NAME_BYTES = 64;
inline constexpr std::size_t HUD_MAX_GAMES = 32;
// The sensor figures count only while they are this fresh (ns).
inline constexpr std::uint64_t HUD_SENSORS_MAX_AGE_NS = 5'000'000'000ull;

// Bits of HudState::flags.
inline constexpr std::uint32_t HUD_FLAG_HIDDEN = 1u << 0;         // the user hid the overlay in Velmora
inline constexpr std::uint32_t HUD_FLAG_LIGHT_PALETTE = 1u << 1;  // Velmora shows its light theme
inline constexpr std::uint32_t HUD_FLAG_CPU_TEMP = 1u << 8;       // cpu_temp_c holds a reading
inline constexpr std::uint32_t HUD_FLAG_CPU_LOAD = 1u << 9;       // cpu_load_pct holds a reading
inline constexpr std::uint32_t HUD_FLAG_GPU_TEMP = 1u << 10;      // gpu_temp_c holds a reading
inline constexpr std::uint32_t HUD_FLAG_GPU_LOAD = 1u << 11;      // gpu_load_pct holds a reading

// Where the panel sits in the image.
enum class HudCorner : std::uint32_t { TOP_LEFT = 0, TOP_RIGHT = 1, BOTTOM_LEFT = 2, BOTTOM_RIGHT = 3 };

// The corners' names in VELMORA_OVERLAY_CORNER and in Velmora's settings.
struct HudCornerName {
    const char* name;
    HudCorner corner;
};
inline constexpr HudCornerName HUD_CORNER_NAMES[] = {{"top-left", HudCorner::TOP_LEFT},
                                                     {"top-right", HudCorner::TOP_RIGHT},
                                                     {"bottom-left", HudCorner::BOTTOM_LEFT},
                                                     {"bottom-right", HudCorner::BOTTOM_RIGHT}};

// A game's switches from Velmora's settings, matched on the executable name
// the frame ring carries; read once by the probe when the game starts.
struct HudGameEntry {
    char process_name[HUD_GAME_NAME_BYTES];  // NUL-terminated, compared exactly
    std::uint32_t overlay;                   // 1: draw the overlay, 0: not
    std::uint32_t corner;                    // HudCorner
    float fps_limit;                         // frames per second; 0: no limiter
    std::uint32_t reserved;                  // zero
};
static_assert(sizeof(HudGameEntry) == 80);

struct HudState {
    std::uint32_t magic;         // HUD_STATE_MAGIC
    std::uint32_t version;       // HUD_STATE_VERSION
    std::uint32_t size;          // sizeof(HudState)
    std::uint32_t seq;           // even: stable; odd: being written
    std::uint64_t published_ns;  // CLOCK_MONOTONIC time of the last write, ns
    std::uint32_t flags;         // HUD_FLAG_*
    std::uint32_t game_count;    // entries used in `games`
    float cpu_temp_c;            // CPU package temperature, degrees Celsius
    float cpu_load_pct;          // CPU load, percent of all cores
    float gpu_temp_c;            // GPU temperature, degrees Celsius
    float gpu_load_pct;          // GPU load, percent
    HudGameEntry games[HUD_MAX_GAMES];
};
static_assert(sizeof(HudState) == 48 + 80 * HUD_MAX_GAMES);
static_assert(offsetof(HudState, seq) == 12);

}  // namespace velmora::probe
