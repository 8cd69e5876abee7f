#include "probe/probe_options.hpp"

#include <errno.h>

#include <cstdlib>
#include <cstring>

#include "probe/hud_state_read.hpp"

namespace velmora::probe {
namespace {

bool parse_corner(const char* v, HudCorner& out) {
    for (const auto& n : HUD_CORNER_NAMES)
        if (std::strcmp(v, n.name) == 0) {
            out = n.corner;
            return true;
        }
    return false;
}

// 1 … 1000 frames per second, decimals allowed; anything else is no value.
bool parse_limit(const char* v, double& out) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(v, &end);
    if (errno != 0 || end == v || *end != '\0' || !(d >= 1.0 && d <= 1000.0)) return false;
    out = d;
    return true;
}

}  // namespace

ProbeOptions resolve_probe_options(const char* overlay, const char* corner, const char* fps_limit,
                                   const HudGameEntry* game) noexcept {
    ProbeOptions o;
    if (game) {
        o.overlay = game->overlay == 1;
        if (game->corner <= static_cast<std::uint32_t>(HudCorner::BOTTOM_RIGHT))
            o.corner = static_cast<HudCorner>(game->corner);
        if (game->fps_limit >= 1.0f && game->fps_limit <= 1000.0f) o.fps_limit = game->fps_limit;
    }
    if (overlay && std::strcmp(overlay, "1") == 0) o.overlay = true;
    if (overlay && std::strcmp(overlay, "0") == 0) o.overlay = false;
    if (corner) parse_corner(corner, o.corner);
    if (fps_limit) {
        double d = 0;
        if (parse_limit(fps_limit, d))
            o.fps_limit = d;
        else if (std::strcmp(fps_limit, "0") == 0)
            o.fps_limit = 0.0;
    }
    return o;
}

const char* probe_process_name() noexcept {
    // glibc's short name is argv[0] after its last '/'; Wine shows the game's
    // Windows path there, so cut at the last '\' as well. No file is read.
    const char* name = program_invocation_short_name;
    if (!name) return "";
    if (const char* back = std::strrchr(name, '\\')) name = back + 1;
    return name;
}

namespace detail {

std::atomic<const ProbeOptions*> g_options{nullptr};

const ProbeOptions& resolve_process_options() noexcept {
    static const ProbeOptions options = [] {
        char path[128];
        hud_state_path(path, sizeof path);
        const auto state = read_hud_state(path);
        const HudGameEntry* game = state ? find_game(*state, probe_process_name()) : nullptr;
        return resolve_probe_options(std::getenv("VELMORA_OVERLAY"), std::getenv("VELMORA_OVERLAY_CORNER"),
                                     std::getenv("VELMORA_FPS_LIMIT"), game);
    }();
    g_options.store(&options, std::memory_order_release);
    return options;
}

}  // namespace detail

}  // namespace velmora::probe
