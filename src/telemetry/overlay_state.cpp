#include "telemetry/overlay_state.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace velmora::telemetry {
namespace {

void put_reading(probe::HudState& s, const std::optional<double>& value, float& field, std::uint32_t flag) {
    if (!value || !std::isfinite(*value)) return;
    field = static_cast<float>(*value);
    s.flags |= flag;
}

}  // namespace

std::optional<probe::HudCorner> hud_corner_named(std::string_view name) {
    for (const auto& c : probe::HUD_CORNER_NAMES)
        if (name == c.name) return c.corner;
    return std::nullopt;
}

std::optional<std::string> overlay_game_name_problem(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() >= probe::HUD_GAME_NAME_BYTES)
        return "overlay_game_bad";
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return "overlay_game_bad";
    return std::nullopt;
}

probe::HudState compose_overlay_state(const HardwareSnapshot* snapshot, const OverlaySettings& settings,
                                      std::uint64_t now_ns) {
    probe::HudState s{};
    s.magic = probe::HUD_STATE_MAGIC;
    s.version = probe::HUD_STATE_VERSION;
    s.size = sizeof s;
    s.published_ns = now_ns;
    if (!settings.visible) s.flags |= probe::HUD_FLAG_HIDDEN;
    if (settings.light_palette) s.flags |= probe::HUD_FLAG_LIGHT_PALETTE;
    if (snapshot) {
        put_reading(s, snapshot->cpu_temp_c, s.cpu_temp_c, probe::HUD_FLAG_CPU_TEMP);
        put_reading(s, snapshot->cpu_load_pct, s.cpu_load_pct, probe::HUD_FLAG_CPU_LOAD);
        put_reading(s, snapshot->gpu_temp_c, s.gpu_temp_c, probe::HUD_FLAG_GPU_TEMP);
        put_reading(s, snapshot->gpu_load_pct, s.gpu_load_pct, probe::HUD_FLAG_GPU_LOAD);
    }
    for (const GameOverlaySetting& g : settings.games) {
        if (s.game_count == probe::HUD_MAX_GAMES) break;
        // A cut name would match another game, or none.
        if (g.process_name.empty() || g.process_name.size() >= probe::HUD_GAME_NAME_BYTES) continue;
        probe::HudGameEntry& e = s.games[s.game_count++];
        std::memcpy(e.process_name, g.process_name.c_str(), g.process_name.size() + 1);
        e.overlay = g.overlay ? 1 : 0;
        e.corner = static_cast<std::uint32_t>(g.corner);
        e.fps_limit = g.fps_limit >= 1.0 && g.fps_limit <= 1000.0 ? static_cast<float>(g.fps_limit) : 0.0f;
    }
    return s;
}

OverlayStatePublisher::OverlayStatePublisher(std::filesystem::path folder) : _folder(std::move(folder)) {}

bool OverlayStatePublisher::publish(probe::HudState state) {
    if (!_file) _file = platform::open_shared_state_file(_folder, probe::HUD_STATE_NAME_PREFIX, sizeof state);
    if (!_file) return false;
    // Odd while the rest is written: a reader that copies meanwhile sees a
    // different or odd count and drops its copy.
    const std::uint32_t odd = _seq + 1;  // _seq is even between publishes
    if (!_file->write_at(offsetof(probe::HudState, seq), &odd, sizeof odd)) return false;
    state.seq = odd;
    bool ok = _file->write_at(0, &state, sizeof state);
    _seq = odd + 1;
    ok = _file->write_at(offsetof(probe::HudState, seq), &_seq, sizeof _seq) && ok;
    return ok;
}

}  // namespace velmora::telemetry
