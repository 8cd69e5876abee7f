#include "session/session_export.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "common/format.hpp"
#include "platform/atomic_file.hpp"

namespace velmora::session {
namespace {
using telemetry::HardwareSnapshot;

// A text field made safe for CSV and for spreadsheets: quoted when it holds a
// separator, a quote or a line break; a leading = + - @ is neutralised so that
// a process name never becomes a formula.
std::string text_field(std::string_view s) {
    std::string v(s);
    if (!v.empty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@')) v.insert(v.begin(), '\'');
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string q = "\"";
    for (char c : v) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string num(double v, int decimals) { return common::fixed(v, decimals); }
std::string opt(const std::optional<double>& v, int decimals) {
    return v && std::isfinite(*v) ? num(*v, decimals) : "";
}

}  // namespace

std::string frames_csv(const Session& s) {
    std::string out = PRESENTMON_HEADER;
    out += '\n';
    const std::string app = text_field(s.header.game.empty() ? "unknown" : s.header.game);
    double t = 0;
    auto row = [&](const HardwareSnapshot& p, double ms) {
        t += ms / 1000.0;
        const std::string pid = p.process_pid ? std::to_string(*p.process_pid) : "0";
        out += app + ',' + pid + ",NA,NA,NA,NA,NA,NA,NA," + num(t, 6) + ',' + num(ms, 4) + ",NA,NA,NA,NA\n";
    };
    for (const auto& p : s.polls) {
        if (s.header.per_frame) {
            for (double ms : p.frame_times_ms)
                if (ms > 0) row(p, ms);
        } else if (p.frametime_ms && *p.frametime_ms > 0) {
            row(p, *p.frametime_ms);
        }
    }
    return out;
}

std::string polls_csv(const Session& s) {
    struct Col {
        const char* name;
        std::optional<double> HardwareSnapshot::*field;
        int decimals;
    };
    static const std::array<Col, 18> cols = {{
        {"fps", &HardwareSnapshot::fps, 2},
        {"frametime_ms", &HardwareSnapshot::frametime_ms, 3},
        {"fps_1pct", &HardwareSnapshot::fps_1pct, 2},
        {"fps_01pct", &HardwareSnapshot::fps_01pct, 2},
        {"cpu_load_pct", &HardwareSnapshot::cpu_load_pct, 1},
        {"gpu_load_pct", &HardwareSnapshot::gpu_load_pct, 1},
        {"cpu_temp_c", &HardwareSnapshot::cpu_temp_c, 1},
        {"gpu_temp_c", &HardwareSnapshot::gpu_temp_c, 1},
        {"cpu_clock_mhz", &HardwareSnapshot::cpu_clock_mhz, 0},
        {"gpu_core_clock_mhz", &HardwareSnapshot::gpu_core_clock_mhz, 0},
        {"cpu_power_w", &HardwareSnapshot::cpu_power_w, 1},
        {"gpu_power_w", &HardwareSnapshot::gpu_power_w, 1},
        {"ram_used_mb", &HardwareSnapshot::ram_used_mb, 0},
        {"vram_used_mb", &HardwareSnapshot::vram_used_mb, 0},
        {"disk_read_mb_s", &HardwareSnapshot::disk_read_mb_s, 2},
        {"disk_write_mb_s", &HardwareSnapshot::disk_write_mb_s, 2},
        {"ping_ms", &HardwareSnapshot::ping_ms, 1},
        {"packet_loss_pct", &HardwareSnapshot::packet_loss_pct, 1},
    }};
    std::string out = "timestamp,offset_s,process_name";
    for (const auto& c : cols) out += std::string(",") + c.name;
    out += ",frames,top_processes\n";
    for (const auto& p : s.polls) {
        out += num(p.timestamp, 3) + ',' + num(p.timestamp - s.header.started_at, 3) + ',' +
               text_field(p.process_name.value_or(""));
        for (const auto& c : cols) out += ',' + opt(p.*c.field, c.decimals);
        out += ',' + std::to_string(p.frame_times_ms.size()) + ',' + text_field(p.top_processes) + '\n';
    }
    return out;
}

std::optional<std::string> export_session_csv(const Session& session, const std::filesystem::path& base) {
    const std::string stem = base.string();
    if (auto e = platform::atomic_write_file(stem + "_frames.csv", frames_csv(session))) return e;
    return platform::atomic_write_file(stem + "_polls.csv", polls_csv(session));
}

}  // namespace velmora::session
