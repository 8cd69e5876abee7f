#include "telemetry/metrics_collector.hpp"
#include "telemetry/poll_schedule.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include "telemetry/exact_lows.hpp"
#include "telemetry/frame_probe_reader.hpp"
#include "telemetry/process_names.hpp"
#include "common/format.hpp"
#include "common/log.hpp"
#include "platform/poll_loop.hpp"
#include "platform/thread_name.hpp"

namespace velmora::telemetry {
namespace {

constexpr int LOWS_WINDOW = 360;
constexpr double STOP_WAIT_SEC = 2.0;
constexpr double MOBO_AMBIENT_MAX_C = 33.0;  // a board sensor at or below this is ambient air, not the CPU

// Runs a call of the source `name`; a source that throws counts as absent for
// this poll, and the log names it.
template <typename F>
auto guarded(std::string_view name, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        common::log_caught(std::string("collector source ") + std::string(name));
        return {};
    }
}

bool present(const std::optional<double>& v) { return common::has_number(v); }

// A frame rate no game shows (a frame shorter than 0.05 ms or longer than
// 10 s, the limits the frame probe's reader uses) is no reading: a forged
// ring or a broken source must not reach the dashboard, the detectors or
// the history.
bool plausible_fps(const std::optional<double>& fps) {
    return present(fps) && *fps >= 1000.0 / FRAME_TIME_MAX_MS && *fps <= 1000.0 / FRAME_TIME_MIN_MS;
}

// Keeps the plausible frame times; returns how many were dropped.
long long keep_plausible(std::vector<double>& frame_times_ms) {
    const auto before = frame_times_ms.size();
    std::erase_if(frame_times_ms, [](double ms) { return !(ms >= FRAME_TIME_MIN_MS && ms <= FRAME_TIME_MAX_MS); });
    return static_cast<long long>(before - frame_times_ms.size());
}

std::optional<double> slowest(const std::vector<double>& frame_times_ms) {
    if (frame_times_ms.empty()) return std::nullopt;
    return *std::max_element(frame_times_ms.begin(), frame_times_ms.end());
}

}  // namespace

struct MetricsCollector::Core {
    CollectorSources sources;
    std::function<bool()> is_admin;
    const common::Clock& clock;

    std::atomic<bool> presentmon_enabled{false};
    std::atomic<bool> presentmon_started{false};

    // Serialises the sensor reader between the polling thread and configure/stop.
    std::mutex sensor_lock;

    mutable std::mutex state_lock;  // guards `latest`
    std::shared_ptr<const HardwareSnapshot> latest = std::make_shared<HardwareSnapshot>();

    std::vector<SnapshotCallback> callbacks;

    std::atomic<bool> running{false};
    platform::PollLoop loop;  // "metrics-collector", on `clock`

    // Polling-thread state.
    std::optional<std::string> last_game_name;
    std::optional<long long> last_game_pid;
    FrameLowTracker lows{LOWS_WINDOW};
    ExactLowsTracker exact_lows;  // per-frame sources only; kept across polls without frames
    // The game whose frames both trackers hold (pid, name).
    std::optional<std::pair<std::optional<long long>, std::optional<std::string>>> lows_game;

    Core(CollectorSources s, std::function<bool()> admin, const common::Clock& c)
        : sources(std::move(s)), is_admin(std::move(admin)), clock(c), loop(c) {}

    std::optional<std::pair<long long, std::string>> find_game(const std::vector<std::string>& preferred) {
        if (!sources.processes) return std::nullopt;
        return guarded("processes", [&] { return sources.processes->find_game_process(preferred); });
    }

    // A game a listing found that has ended meanwhile (or only waits to be
    // reaped) is no game any more.
    bool still_running(const std::optional<std::pair<long long, std::string>>& game) {
        if (!game) return false;
        return !sources.processes || guarded("processes", [&] { return sources.processes->is_running(game->first); });
    }

    void stop_presentmon() {
        if (presentmon_started.exchange(false) && sources.presentmon) {
            guarded("presentmon", [&] {
                sources.presentmon->stop();
                return 0;
            });
        }
    }

    // What the steps of one poll hand on to the later ones.
    struct PollState {
        bool admin = false;
        std::optional<SensorTreeMetrics> tree;
        UserModeMetrics um;
        bool sensors_ok = false;
        bool fps_ok = false;
        FpsSource fps_source = FpsSource::NONE;
        bool rtss_online = false;
        bool frame_probe_online = false;
    };

    // Each source's dark and bright spells, logged once per change.
    common::StateLog sensors_log{"hardware sensors"};
    common::StateLog nvidia_log{"nvidia-smi"};
    common::StateLog acpi_log{"thermal zones"};
    common::StateLog rtss_log{"RTSS"};
    common::StateLog presentmon_log{"PresentMon"};
    common::StateLog link_log{"network link"};

    template <typename Reason>
    static void report(common::StateLog& log, bool delivered, Reason&& reason) {
        if (delivered) {
            log.ok();
            return;
        }
        std::string why = guarded("reason", [&] { return std::string(reason()); });
        log.failed(why.empty() ? "no reading" : why);
    }

    HardwareSnapshot poll_once();
    void read_sync_sources(HardwareSnapshot& snap, PollState& st);
    void merge_sensor_library(HardwareSnapshot& snap, const SensorTreeMetrics& tree, PollState& st);
    void fill_from_user_mode(HardwareSnapshot& snap, PollState& st);
    void fill_from_nvidia(HardwareSnapshot& snap, PollState& st);
    void apply_thermal_zone(HardwareSnapshot& snap, PollState& st);
    void set_sensor_hints(HardwareSnapshot& snap, const PollState& st);
    void read_rtss(HardwareSnapshot& snap, PollState& st);
    void read_frame_probe(HardwareSnapshot& snap, PollState& st);
    void read_presentmon(HardwareSnapshot& snap, PollState& st);
    void name_the_game(HardwareSnapshot& snap, const PollState& st);
    void remember_last_game(HardwareSnapshot& snap, const PollState& st);
    void read_network(HardwareSnapshot& snap);
    void read_diagnostics(HardwareSnapshot& snap);
    void update_lows(HardwareSnapshot& snap, const PollState& st);
    void rank_processes(HardwareSnapshot& snap);
    void decide_status(HardwareSnapshot& snap, const PollState& st);
};

// The sensor library's fields as the snapshot takes them: one table, so a
// field added to both records is merged by adding one line here.
struct SensorTreeField {
    std::optional<double> HardwareSnapshot::*snap;
    std::optional<double> SensorTreeMetrics::*tree;
};
constexpr SensorTreeField SENSOR_TREE_FIELDS[] = {
    {&HardwareSnapshot::cpu_temp_c, &SensorTreeMetrics::cpu_temp_c},
    {&HardwareSnapshot::cpu_load_pct, &SensorTreeMetrics::cpu_load_pct},
    {&HardwareSnapshot::gpu_temp_c, &SensorTreeMetrics::gpu_temp_c},
    {&HardwareSnapshot::gpu_load_pct, &SensorTreeMetrics::gpu_load_pct},
    {&HardwareSnapshot::ram_usage_pct, &SensorTreeMetrics::ram_usage_pct},
    {&HardwareSnapshot::ram_used_mb, &SensorTreeMetrics::ram_used_mb},
    {&HardwareSnapshot::ram_total_mb, &SensorTreeMetrics::ram_total_mb},
    {&HardwareSnapshot::vram_used_mb, &SensorTreeMetrics::vram_used_mb},
    {&HardwareSnapshot::vram_total_mb, &SensorTreeMetrics::vram_total_mb},
    {&HardwareSnapshot::disk_read_mb_s, &SensorTreeMetrics::disk_read_mb_s},
    {&HardwareSnapshot::disk_write_mb_s, &SensorTreeMetrics::disk_write_mb_s},
    {&HardwareSnapshot::cpu_clock_mhz, &SensorTreeMetrics::cpu_clock_mhz},
    {&HardwareSnapshot::gpu_core_clock_mhz, &SensorTreeMetrics::gpu_core_clock_mhz},
    {&HardwareSnapshot::cpu_power_w, &SensorTreeMetrics::cpu_power_w},
    {&HardwareSnapshot::gpu_power_w, &SensorTreeMetrics::gpu_power_w},
    {&HardwareSnapshot::cpu_soc_temp_c, &SensorTreeMetrics::cpu_soc_temp_c},
    {&HardwareSnapshot::igpu_temp_c, &SensorTreeMetrics::igpu_temp_c},
    {&HardwareSnapshot::igpu_load_pct, &SensorTreeMetrics::igpu_load_pct},
};

HardwareSnapshot MetricsCollector::Core::poll_once() {
    HardwareSnapshot snap;
    PollState st;
    read_sync_sources(snap, st);
    if (st.tree) merge_sensor_library(snap, *st.tree, st);
    fill_from_user_mode(snap, st);
    fill_from_nvidia(snap, st);
    read_diagnostics(snap);
    apply_thermal_zone(snap, st);
    set_sensor_hints(snap, st);
    read_rtss(snap, st);
    read_frame_probe(snap, st);
    read_presentmon(snap, st);
    name_the_game(snap, st);
    remember_last_game(snap, st);
    read_network(snap);
    update_lows(snap, st);
    rank_processes(snap);
    decide_status(snap, st);
    return snap;
}

// Time, rights and the two synchronous hardware sources.
void MetricsCollector::Core::read_sync_sources(HardwareSnapshot& snap, PollState& st) {
    snap.timestamp = clock.wall();
    st.admin = guarded("elevation check", [&] { return is_admin ? is_admin() : false; });
    snap.is_admin = st.admin;
    if (sources.sensors) {
        std::lock_guard lock(sensor_lock);
        st.tree = guarded("sensors", [&] { return sources.sensors->read(); });
        report(sensors_log, st.tree.has_value(), [&] { return sources.sensors->last_error(); });
    }
    if (sources.user_mode) {
        UserModeNeeds needs;
        needs.cpu = !(st.tree && common::has_number(st.tree->cpu_load_pct));
        needs.memory = !(st.tree && common::has_number(st.tree->ram_usage_pct));
        st.um = guarded("user_mode", [&] { return sources.user_mode->read(needs); });
    }
}

// Sensor library values, absent ones included.
void MetricsCollector::Core::merge_sensor_library(HardwareSnapshot& snap, const SensorTreeMetrics& tree,
                                                  PollState& st) {
    for (const auto& f : SENSOR_TREE_FIELDS) snap.*f.snap = common::finite_or_absent(tree.*f.tree);
    snap.sensor_inputs = tree.inputs;
    if (present(snap.cpu_temp_c)) snap.cpu_temp_source = "lhm";
    st.sensors_ok = true;
}

// User-mode fill-ins for what the sensor library left out.
void MetricsCollector::Core::fill_from_user_mode(HardwareSnapshot& snap, PollState& st) {
    const UserModeMetrics& um = st.um;
    if (!present(snap.cpu_load_pct)) snap.cpu_load_pct = common::finite_or_absent(um.cpu_load_pct);
    if (!present(snap.ram_usage_pct)) {
        snap.ram_usage_pct = common::finite_or_absent(um.ram_usage_pct);
        snap.ram_used_mb = common::finite_or_absent(um.ram_used_mb);
        snap.ram_total_mb = common::finite_or_absent(um.ram_total_mb);
    }
    if (!present(snap.disk_read_mb_s)) {
        snap.disk_read_mb_s = common::finite_or_absent(um.disk_read_mb_s);
        snap.disk_write_mb_s = common::finite_or_absent(um.disk_write_mb_s);
    }
    if (!present(snap.disk_read_mb_s) && !present(snap.disk_write_mb_s) && sources.disk_fallback) {
        auto [r, w] = guarded("disk_fallback", [&] { return sources.disk_fallback->read(); });
        snap.disk_read_mb_s = common::finite_or_absent(r);
        snap.disk_write_mb_s = common::finite_or_absent(w);
    }
    if (present(snap.cpu_load_pct) || present(snap.ram_usage_pct)) st.sensors_ok = true;
}

// NVIDIA fill-in, only for what is still missing; the throttle reasons and
// the power limit come from NVML alone, so NVML is asked for them too.
void MetricsCollector::Core::fill_from_nvidia(HardwareSnapshot& snap, PollState& st) {
    std::optional<NvidiaSmiMetrics> nv;
    if (sources.nvidia) {
        nv = guarded("nvidia", [&] { return sources.nvidia->read(); });
        report(nvidia_log, nv.has_value(), [&] { return sources.nvidia->last_error(); });
    }
    if (nv) {
        auto fill = [](std::optional<double>& field, const std::optional<double>& v) {
            if (!present(field) && present(v)) field = v;
        };
        fill(snap.gpu_temp_c, nv->gpu_temp_c);
        fill(snap.gpu_load_pct, nv->gpu_load_pct);
        fill(snap.vram_used_mb, nv->vram_used_mb);
        fill(snap.vram_total_mb, nv->vram_total_mb);
        snap.gpu_throttle_reasons = nv->gpu_throttle_reasons;
        snap.gpu_power_limit_w = common::finite_or_absent(nv->gpu_power_limit_w);
    }
    if (present(snap.gpu_temp_c) || present(snap.gpu_load_pct) || present(snap.vram_used_mb)) st.sensors_ok = true;
}

// Stall and limit counters. The GPU's own files give its reasons where NVML did not.
void MetricsCollector::Core::read_diagnostics(HardwareSnapshot& snap) {
    if (!sources.diagnostics) return;
    DiagnosticNeeds needs;
    needs.cpu_clock = !present(snap.cpu_clock_mhz);
    auto d = guarded("diagnostics", [&] { return std::optional<DiagnosticMetrics>(sources.diagnostics->read(needs)); });
    if (!d) return;
    if (needs.cpu_clock) snap.cpu_clock_mhz = common::finite_or_absent(d->cpu_clock_mhz);
    snap.cpu_clock_max_mhz = common::finite_or_absent(d->cpu_clock_max_mhz);
    snap.cpu_throttle_events = common::finite_or_absent(d->cpu_throttle_events);
    snap.cpu_power_limit_w = common::finite_or_absent(d->cpu_power_limit_w);
    if (!snap.gpu_throttle_reasons) snap.gpu_throttle_reasons = d->gpu_throttle_reasons;
    if (!present(snap.gpu_power_limit_w)) snap.gpu_power_limit_w = common::finite_or_absent(d->gpu_power_limit_w);
    snap.psi_cpu = d->psi_cpu;
    snap.psi_io = d->psi_io;
    snap.psi_memory = d->psi_memory;
    snap.major_faults_per_s = common::finite_or_absent(d->major_faults_per_s);
    snap.swap_in_mb_s = common::finite_or_absent(d->swap_in_mb_s);
    snap.swap_out_mb_s = common::finite_or_absent(d->swap_out_mb_s);
}

// CPU temperature from the thermal zones. A thermal zone replaces a
// motherboard-sensor value, never a real CPU sensor.
void MetricsCollector::Core::apply_thermal_zone(HardwareSnapshot& snap, PollState& st) {
    std::optional<double> acpi;
    if (sources.acpi) {
        acpi = common::finite_or_absent(guarded("acpi", [&] { return sources.acpi->read(); }));
        report(acpi_log, present(acpi), [&] { return sources.acpi->last_error(); });
    }
    const bool mobo = st.tree && st.tree->cpu_temp_from_mobo;
    if (!present(snap.cpu_temp_c) || (mobo && present(acpi))) {
        if (present(acpi)) {
            snap.cpu_temp_c = acpi;
            snap.cpu_temp_source = "acpi";
            st.sensors_ok = true;
        }
    }
    if (mobo && snap.cpu_temp_source != "acpi") {
        if (present(snap.cpu_temp_c) && *snap.cpu_temp_c <= MOBO_AMBIENT_MAX_C) {
            snap.cpu_temp_c.reset();
            snap.cpu_temp_source.clear();
        }
    }
}

// Hints for the dashboard.
void MetricsCollector::Core::set_sensor_hints(HardwareSnapshot& snap, const PollState& st) {
    const auto& tree = st.tree;
    const bool blocked = tree && tree->cpu_temp_blocked;
    const bool kernel_on = sources.sensors ? guarded("sensors",
                                                     [&] {
                                                         std::lock_guard lock(sensor_lock);
                                                         return sources.sensors->kernel_enabled();
                                                     })
                                           : false;
    snap.cpu_temp_needs_admin = !present(snap.cpu_temp_c) && !st.admin && (!tree || blocked);
    snap.cpu_temp_needs_kernel =
        !present(snap.cpu_temp_c) && st.admin && !kernel_on && (!tree || blocked || !present(tree->cpu_temp_c));
    snap.sensors_ok = st.sensors_ok;
}

void MetricsCollector::Core::read_rtss(HardwareSnapshot& snap, PollState& st) {
    std::optional<RtssMetrics> rtss;
    if (sources.rtss) {
        rtss = guarded("rtss", [&] { return sources.rtss->read(); });
        report(rtss_log, rtss.has_value(), [&] { return sources.rtss->last_error(); });
    }
    if (!rtss) return;
    st.rtss_online = true;
    if (plausible_fps(rtss->fps)) {
        snap.fps = rtss->fps;
        snap.frametime_ms = common::finite_or_absent(rtss->frametime_ms);
        snap.process_name = display_process_name(rtss->process_name);
        snap.process_pid = rtss->process_pid;
        st.fps_ok = true;
        st.fps_source = FpsSource::RTSS;
    } else if (rtss->process_name && !rtss->process_name->empty()) {
        snap.process_name = display_process_name(rtss->process_name);
        snap.process_pid = rtss->process_pid;
    }
}

// Velmora's own frame probe, treated like RTSS where RTSS does not exist.
void MetricsCollector::Core::read_frame_probe(HardwareSnapshot& snap, PollState& st) {
    if (st.fps_ok || !sources.frame_probe) return;
    auto fp = guarded("frame_probe", [&] { return sources.frame_probe->read(); });
    if (!fp) return;
    st.frame_probe_online = true;
    snap.implausible_frames = fp->implausible;
    if (plausible_fps(fp->fps)) {
        snap.fps = fp->fps;
        snap.frametime_ms = common::finite_or_absent(fp->frametime_ms);
        snap.process_name = display_process_name(fp->process_name);
        snap.process_pid = fp->process_pid;
        snap.implausible_frames += keep_plausible(fp->frame_times_ms);
        snap.frame_times_ms = std::move(fp->frame_times_ms);
        snap.frametime_max_ms = slowest(snap.frame_times_ms);
        st.fps_ok = true;
        st.fps_source = FpsSource::FRAME_PROBE;
    } else if (fp->process_name && !fp->process_name->empty() && !snap.process_name) {
        snap.process_name = display_process_name(fp->process_name);
        snap.process_pid = fp->process_pid;
    }
}

// PresentMon: never runs while RTSS (or the frame probe) delivers.
void MetricsCollector::Core::read_presentmon(HardwareSnapshot& snap, PollState& st) {
    if (st.fps_ok) {
        stop_presentmon();
        return;
    }
    if (!presentmon_enabled.load() || !sources.presentmon) return;
    if (!presentmon_started.load() && st.admin &&
        guarded("presentmon", [&] { return sources.presentmon->available(); })) {
        guarded("presentmon", [&] {
            sources.presentmon->start();
            return 0;
        });
        presentmon_started.store(true);
        // configure() may have switched PresentMon off while it started.
        if (!presentmon_enabled.load()) stop_presentmon();
    }
    std::optional<PresentMonMetrics> pm;
    if (presentmon_started.load()) {
        pm = guarded("presentmon", [&] { return sources.presentmon->read(); });
        report(presentmon_log, pm.has_value(), [&] { return sources.presentmon->last_error(); });
    }
    if (pm && plausible_fps(pm->fps)) {
        snap.fps = pm->fps;
        snap.frametime_ms = common::finite_or_absent(pm->frametime_ms);
        snap.process_name = display_process_name(pm->process_name);
        snap.process_pid = pm->process_pid;
        snap.implausible_frames = keep_plausible(pm->frame_times_ms);
        snap.frame_times_ms = std::move(pm->frame_times_ms);
        snap.frametime_max_ms = slowest(snap.frame_times_ms);
        st.fps_ok = true;
        st.fps_source = FpsSource::PRESENTMON;
    } else if (pm && !snap.process_name) {
        snap.process_name = display_process_name(pm->process_name);
        snap.process_pid = pm->process_pid;
    }
}

namespace {
bool name_missing(const HardwareSnapshot& snap) { return !snap.process_name || snap.process_name->empty(); }
}  // namespace

// Game name fallbacks: a known game's process, else the foreground window's.
void MetricsCollector::Core::name_the_game(HardwareSnapshot& snap, const PollState&) {
    if (name_missing(snap)) {
        if (auto game = find_game({})) {
            snap.process_pid = game->first;
            snap.process_name = display_process_name(game->second);
        }
    }
    if (name_missing(snap) && sources.processes) {
        auto fg = guarded("processes", [&] { return sources.processes->get_foreground_process(); });
        if (!snap.process_pid || *snap.process_pid == 0) snap.process_pid = fg.pid;
        snap.process_name = display_process_name(fg.name);
    }
}

// Last-game memory: keeps naming the game for a while after its frames stop.
void MetricsCollector::Core::remember_last_game(HardwareSnapshot& snap, const PollState& st) {
    if (st.fps_ok && !name_missing(snap)) {
        last_game_name = snap.process_name;
        last_game_pid = snap.process_pid;
    } else if (!st.fps_ok && last_game_name && still_running(find_game({*last_game_name}))) {
        snap.process_name = last_game_name;
        snap.process_pid = last_game_pid;
    } else if (!st.fps_ok && name_missing(snap) && last_game_name) {
        // A game that has ended is not named any more: its figures go with it.
        const bool gone = last_game_pid && *last_game_pid > 0 && sources.processes &&
                          !guarded("processes", [&] { return sources.processes->is_running(*last_game_pid); });
        if (gone) {
            last_game_name.reset();
            last_game_pid.reset();
            return;
        }
        snap.process_name = last_game_name;
        snap.process_pid = last_game_pid;
    }
}

// Network quality and the link.
void MetricsCollector::Core::read_network(HardwareSnapshot& snap) {
    if (sources.network) {
        auto net = guarded("network", [&] { return std::optional<network::NetworkMetrics>(sources.network->read()); });
        if (net) {
            snap.ping_ms = common::finite_or_absent(net->ping_ms);
            snap.packet_loss_pct = common::finite_or_absent(net->packet_loss_pct);
            snap.network_target = net->target;
        }
    }
    if (!sources.link) return;
    try {
        auto link = sources.link->read_network_link();
        snap.net_connection_type = link.connection_type;
        snap.net_connected = link.connected;
        snap.net_link_speed_mbps = common::finite_or_absent(link.link_speed_mbps);
        snap.net_theoretical_max_mbps = common::finite_or_absent(link.theoretical_max_mbps);
        snap.net_wifi_band_ghz = common::finite_or_absent(link.wifi_band_ghz);
        snap.net_wifi_standard = link.wifi_standard;
        snap.net_ssid = link.ssid;
        link_log.ok();
    } catch (...) {
        // The link fields keep their defaults for this poll.
        common::log_caught("collector source link");
    }
}

// Frame lows: every poll without a frame rate starts the per-poll ones
// afresh; a different game starts both the per-poll and the per-frame ones
// afresh. The per-frame ones keep their frames through a poll without any.
void MetricsCollector::Core::update_lows(HardwareSnapshot& snap, const PollState& st) {
    if (st.fps_ok) {
        auto game = std::make_pair(snap.process_pid, snap.process_name);
        if (lows_game && *lows_game != game) {
            lows = FrameLowTracker(LOWS_WINDOW);
            exact_lows.reset();
        }
        lows_game = std::move(game);
        if (!snap.frame_times_ms.empty()) {
            exact_lows.add(snap.frame_times_ms);
            snap.lows_60s = exact_lows.window();
            snap.lows_session = exact_lows.session();
        }
    }
    if (st.fps_ok && (present(snap.frametime_ms) || present(snap.fps))) {
        auto lows_now = lows.push(snap.fps, snap.frametime_ms);
        snap.fps_1pct = lows_now.fps_1pct;
        snap.fps_01pct = lows_now.fps_01pct;
    } else {
        lows = FrameLowTracker(LOWS_WINDOW);
    }
}

// The heaviest other processes.
void MetricsCollector::Core::rank_processes(HardwareSnapshot& snap) {
    if (!sources.processes) return;
    try {
        std::set<long long> exclude{sources.processes->own_pid()};
        if (snap.process_pid && *snap.process_pid != 0) exclude.insert(*snap.process_pid);
        auto top = sources.processes->poll_top(5, exclude);
        std::string text;
        for (std::size_t i = 0; i < top.size() && i < 5; ++i) {
            if (i) text += "; ";
            text += top[i].name + " " + common::whole(top[i].cpu_pct) + "%";
        }
        snap.top_processes = text;
    } catch (...) {
        common::log_caught("collector source processes (top list)");
        snap.top_processes.clear();
    }
}

// Flags and the overall status.
void MetricsCollector::Core::decide_status(HardwareSnapshot& snap, const PollState& st) {
    snap.fps_ok = st.fps_ok;
    snap.fps_source = st.fps_source;
    snap.rtss_online = st.rtss_online;
    snap.frame_probe_online = st.frame_probe_online;
    if (st.sensors_ok && st.fps_ok)
        snap.status = ConnectionStatus::CONNECTED;
    else if (st.fps_ok)
        snap.status = ConnectionStatus::PARTIAL;
    else if (!st.sensors_ok)
        snap.status = ConnectionStatus::SENSORS_OFFLINE;
    else if (st.rtss_online || st.frame_probe_online)
        snap.status = ConnectionStatus::NO_GAME;
    else if (presentmon_enabled.load() && sources.presentmon && !st.admin)
        snap.status = ConnectionStatus::NEED_ADMIN;
    else
        snap.status = ConnectionStatus::FPS_OFFLINE;
}

MetricsCollector::MetricsCollector(int interval_ms, bool presentmon_enabled, bool lhm_kernel)
    : MetricsCollector(make_default_sources(lhm_kernel), interval_ms, presentmon_enabled, default_is_admin) {}

MetricsCollector::MetricsCollector(CollectorSources sources, int interval_ms, bool presentmon_enabled,
                                   std::function<bool()> is_admin, const common::Clock& clock)
    : _core(std::make_shared<Core>(std::move(sources), std::move(is_admin), clock)),
      _interval_sec(std::max(100, interval_ms) / 1000.0) {
    _core->presentmon_enabled.store(presentmon_enabled);
}

MetricsCollector::~MetricsCollector() { stop(); }

void MetricsCollector::configure(std::optional<bool> presentmon_enabled, std::optional<bool> lhm_kernel) {
    if (presentmon_enabled) {
        _core->presentmon_enabled.store(*presentmon_enabled);
        if (!*presentmon_enabled) _core->stop_presentmon();
    }
    if (lhm_kernel && _core->sources.sensors) {
        std::lock_guard lock(_core->sensor_lock);
        guarded("sensors", [&] {
            _core->sources.sensors->configure(*lhm_kernel);
            return 0;
        });
    }
}

void MetricsCollector::set_sensor_listing(bool on) {
    if (!_core->sources.sensors) return;
    std::lock_guard lock(_core->sensor_lock);
    guarded("sensors", [&] {
        _core->sources.sensors->list_inputs(on);
        return 0;
    });
}

void MetricsCollector::on_update(SnapshotCallback callback) { _core->callbacks.push_back(std::move(callback)); }

bool MetricsCollector::running() const { return _core->running.load(); }

HardwareSnapshot MetricsCollector::_poll_once() { return _core->poll_once(); }

HardwareSnapshot MetricsCollector::get_snapshot() const {
    std::lock_guard lock(_core->state_lock);
    return *_core->latest;
}

void MetricsCollector::start() {
    auto core = _core;
    if (core->running.exchange(true)) return;
    auto start_source = [](const char* name, auto& src) {
        if (src)
            guarded(name, [&] {
                src->start();
                return 0;
            });
    };
    start_source("network", core->sources.network);
    start_source("acpi", core->sources.acpi);
    start_source("nvidia", core->sources.nvidia);
    start_source("disk_fallback", core->sources.disk_fallback);
    const double interval = _interval_sec;
    // The loop's step shares ownership of the core, so a poll stuck past
    // stop()'s wait never touches freed sources.
    const double origin = core->clock.monotonic();
    core->loop.start("metrics-collector", [core, interval, origin, scheduled = 0.0]() mutable {
        auto snap = std::make_shared<const HardwareSnapshot>(core->poll_once());
        {
            std::lock_guard lock(core->state_lock);
            core->latest = snap;
        }
        // Once stop() has begun, its caller may be tearing the consumers
        // down (and a poll that outlives its wait would call them after it
        // returned): keep the snapshot, call no one.
        if (!core->running.load()) return interval;  // stop() wakes the pause
        for (auto& cb : core->callbacks) {
            try {
                cb(*snap);
            } catch (...) {
                // One failing consumer must not starve the others.
                common::log_caught("snapshot callback");
            }
        }
        const double now = core->clock.monotonic() - origin;
        scheduled = next_poll_at(scheduled, now, interval);
        return scheduled - now;
    });
}

std::uint64_t MetricsCollector::polls() const { return _core->loop.steps(); }

bool MetricsCollector::wait_for_polls(std::uint64_t n, std::chrono::milliseconds limit) const {
    return _core->loop.wait_for_steps(n, limit);
}

void MetricsCollector::stop() {
    auto core = _core;
    core->running.store(false);
    const bool idle = core->loop.stop(STOP_WAIT_SEC);
    core->stop_presentmon();
    auto stop_source = [](const char* name, auto& src) {
        if (src)
            guarded(name, [&] {
                src->stop();
                return 0;
            });
    };
    stop_source("network", core->sources.network);
    stop_source("acpi", core->sources.acpi);
    stop_source("nvidia", core->sources.nvidia);
    stop_source("disk_fallback", core->sources.disk_fallback);
    // A poll still running after the wait keeps using these; leave them open then.
    if (idle) {
        if (core->sources.user_mode)
            guarded("user_mode", [&] {
                core->sources.user_mode->close();
                return 0;
            });
        if (core->sources.sensors) {
            std::lock_guard lock(core->sensor_lock);
            guarded("sensors", [&] {
                core->sources.sensors->close();
                return 0;
            });
        }
    }
}

const char* to_string(ConnectionStatus s) {
    switch (s) {
        case ConnectionStatus::CONNECTED:
            return "CONNECTED";
        case ConnectionStatus::NEED_ADMIN:
            return "NEED_ADMIN";
        case ConnectionStatus::SENSORS_OFFLINE:
            return "SENSORS_OFFLINE";
        case ConnectionStatus::FPS_OFFLINE:
            return "FPS_OFFLINE";
        case ConnectionStatus::NO_GAME:
            return "NO_GAME";
        case ConnectionStatus::PARTIAL:
            return "PARTIAL";
    }
    return "SENSORS_OFFLINE";
}

const char* to_string(FpsSource s) {
    switch (s) {
        case FpsSource::NONE:
            return "NONE";
        case FpsSource::RTSS:
            return "RTSS";
        case FpsSource::PRESENTMON:
            return "PRESENTMON";
        case FpsSource::FRAME_PROBE:
            return "FRAME_PROBE";
    }
    return "NONE";
}

}  // namespace velmora::telemetry
