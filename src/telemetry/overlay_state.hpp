#pragma once
// Velmora's side of the in-game overlay: the small per-user state the frame
// probe reads (see probe/hud_state.hpp) — the latest sensor figures, whether
// the user shows or hides the overlay, the palette, and each game's overlay
// and limiter switches — composed from a snapshot and the settings, and
// published in place once per poll. Nothing here waits for a game.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shared_objects.hpp"
#include "platform/shared_state_file.hpp"
#include "probe/hud_state.hpp"
#include "telemetry/snapshot.hpp"

namespace velmora::telemetry {

struct GameOverlaySetting {
    std::string process_name;  // the game's executable name, as its frame ring carries it
    bool overlay = false;
    probe::HudCorner corner = probe::HudCorner::TOP_LEFT;
    double fps_limit = 0;  // frames per second; 0: no limiter
};

struct OverlaySettings {
    bool visible = true;         // shown (live switch of the window and tray)
    bool light_palette = false;  // Velmora shows its light theme
    std::vector<GameOverlaySetting> games;
};

// The corner a settings word names ("top-left", "top-right", "bottom-left",
// "bottom-right"), or absent for any other word.
std::optional<probe::HudCorner> hud_corner_named(std::string_view name);

// Room in the probe's table: games, and bytes of a name (with its NUL).
inline constexpr std::size_t OVERLAY_MAX_GAMES = probe::HUD_MAX_GAMES;
inline constexpr std::size_t OVERLAY_GAME_NAME_BYTES = probe::HUD_GAME_NAME_BYTES;

// Why `name` cannot key a game's entry (the catalogue key of the message), or
// absent. The probe compares it with its own executable name, so it must be a
// plain file name: not empty, no folder separator, not "." or "..", no control
// character, and short enough for the probe's fixed entry.
std::optional<std::string> overlay_game_name_problem(std::string_view name);

// The state to publish at `now_ns` (CLOCK_MONOTONIC). Sensor figures come
// from `snapshot` when given; names that do not fit the fixed entries, limits
// outside 1 … 1000 FPS and games past the table's room are left out.
probe::HudState compose_overlay_state(const HardwareSnapshot* snapshot, const OverlaySettings& settings,
                                      std::uint64_t now_ns);

class OverlayStatePublisher {
public:
    explicit OverlayStatePublisher(std::filesystem::path folder = platform::shared_memory_folder());
    // Writes `state` with the probe's seqlock protocol; false when the file
    // cannot be made or written (nothing else happens: the probe shows frame
    // figures only).
    bool publish(probe::HudState state);

private:
    std::filesystem::path _folder;
    std::unique_ptr<platform::SharedStateFile> _file;
    std::uint32_t _seq = 0;
};

}  // namespace velmora::telemetry
