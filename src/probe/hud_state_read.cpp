#include "probe/hud_state_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmora::probe {
namespace {

bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

void keep_if(HudState& s, std::uint32_t flag, bool plausible) {
    if (!plausible) s.flags &= ~flag;
}

}  // namespace

void hud_state_path(char* out, std::size_t cap) noexcept {
    std::snprintf(out, cap, "/dev/shm/%s%u", HUD_STATE_NAME_PREFIX, static_cast<unsigned>(::getuid()));
}

std::optional<HudState> read_hud_state(const char* path) noexcept {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    HudState s;
    std::uint32_t seq_again = 1;
    struct stat st;
    const bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        st.st_size == static_cast<off_t>(sizeof s) && ::pread(fd, &s, sizeof s, 0) == static_cast<ssize_t>(sizeof s) &&
        ::pread(fd, &seq_again, sizeof seq_again, offsetof(HudState, seq)) == static_cast<ssize_t>(sizeof seq_again);
    ::close(fd);
    if (!ok || s.magic != HUD_STATE_MAGIC || s.version != HUD_STATE_VERSION || s.size != sizeof s) return std::nullopt;
    if ((s.seq & 1u) != 0 || s.seq != seq_again) return std::nullopt;
    keep_if(s, HUD_FLAG_CPU_TEMP, within(s.cpu_temp_c, -50.0f, 150.0f));
    keep_if(s, HUD_FLAG_GPU_TEMP, within(s.gpu_temp_c, -50.0f, 150.0f));
    keep_if(s, HUD_FLAG_CPU_LOAD, within(s.cpu_load_pct, 0.0f, 100.0f));
    keep_if(s, HUD_FLAG_GPU_LOAD, within(s.gpu_load_pct, 0.0f, 100.0f));
    if (s.game_count > HUD_MAX_GAMES) s.game_count = HUD_MAX_GAMES;
    for (std::uint32_t i = 0; i < s.game_count; ++i) {
        HudGameEntry& g = s.games[i];
        g.process_name[HUD_GAME_NAME_BYTES - 1] = '\0';
        if (!within(g.fps_limit, 1.0f, 1000.0f)) g.fps_limit = 0.0f;
        if (g.corner > static_cast<std::uint32_t>(HudCorner::BOTTOM_RIGHT)) g.corner = 0;
        g.overlay = g.overlay == 1 ? 1 : 0;
    }
    return s;
}

const HudGameEntry* find_game(const HudState& state, const char* process_name) noexcept {
    if (!process_name || !*process_name) return nullptr;
    for (std::uint32_t i = 0; i < state.game_count && i < HUD_MAX_GAMES; ++i)
        if (std::strcmp(state.games[i].process_name, process_name) == 0) return &state.games[i];
    return nullptr;
}

}  // namespace velmora::probe
