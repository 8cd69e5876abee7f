#include "telemetry/metrics_collector.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include "telemetry/process_names.hpp"
#include "common/format.hpp"
#include "platform/thread_name.hpp"

namespace velmora::telemetry {
namespace {

constexpr int LOWS_WINDOW = 360;
constexpr double STOP_WAIT_SEC = 2.0;
constexpr double MOBO_AMBIENT_MAX_C = 33.0;  // a board sensor at or below this is ambient air, not the CPU

// Runs a source call; a source that throws counts as absent for this poll.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        return {};
    }
}

bool present(const std::optional<double>& v) { return common::has_number(v); }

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
    std::mutex wake_lock;  // pairs with `wake` for the pause between polls and the end of the thread
    std::condition_variable wake;
    bool thread_done = true;
    std::thread thread;

    // Polling-thread state.
    std::optional<std::string> last_game_name;
    std::optional<long long> last_game_pid;
    FrameLowTracker lows{LOWS_WINDOW};

    Core(CollectorSources s, std::function<bool()> admin, const common::Clock& c)
        : sources(std::move(s)), is_admin(std::move(admin)), clock(c) {}

    std::optional<std::pair<long long, std::string>> find_game(const std::vector<std::string>& preferred) {
        if (!sources.processes) return std::nullopt;
        return guarded([&] { return sources.processes->find_game_process(preferred); });
    }

    void stop_presentmon() {
        if (presentmon_started.exchange(false) && sources.presentmon) {
            guarded([&] {
                sources.presentmon->stop();
                return 0;
            });
        }
    }

    HardwareSnapshot poll_once();
};

HardwareSnapshot MetricsCollector::Core::poll_once() {
    // 1. Time, rights and the two synchronous hardware sources.
    HardwareSnapshot snap;
    snap.timestamp = clock.wall();
    const bool admin = guarded([&] { return is_admin ? is_admin() : false; });
    snap.is_admin = admin;

    std::optional<LhmMetrics> lhm;
    if (sources.sensors) {
        std::lock_guard lock(sensor_lock);
        lhm = guarded([&] { return sources.sensors->read(); });
    }
    UserModeMetrics um;
    if (sources.user_mode) um = guarded([&] { return sources.user_mode->read(); });
    bool sensors_ok = false;

    // 2. Sensor library values, absent ones included.
    if (lhm) {
        snap.cpu_temp_c = common::finite_or_absent(lhm->cpu_temp_c);
        snap.cpu_load_pct = common::finite_or_absent(lhm->cpu_load_pct);
        snap.gpu_temp_c = common::finite_or_absent(lhm->gpu_temp_c);
        snap.gpu_load_pct = common::finite_or_absent(lhm->gpu_load_pct);
        snap.ram_usage_pct = common::finite_or_absent(lhm->ram_usage_pct);
        snap.ram_used_mb = common::finite_or_absent(lhm->ram_used_mb);
        snap.ram_total_mb = common::finite_or_absent(lhm->ram_total_mb);
        snap.vram_used_mb = common::finite_or_absent(lhm->vram_used_mb);
        snap.vram_total_mb = common::finite_or_absent(lhm->vram_total_mb);
        snap.disk_read_mb_s = common::finite_or_absent(lhm->disk_read_mb_s);
        snap.disk_write_mb_s = common::finite_or_absent(lhm->disk_write_mb_s);
        snap.cpu_clock_mhz = common::finite_or_absent(lhm->cpu_clock_mhz);
        snap.gpu_core_clock_mhz = common::finite_or_absent(lhm->gpu_core_clock_mhz);
        snap.cpu_power_w = common::finite_or_absent(lhm->cpu_power_w);
        snap.gpu_power_w = common::finite_or_absent(lhm->gpu_power_w);
        snap.cpu_soc_temp_c = common::finite_or_absent(lhm->cpu_soc_temp_c);
        snap.igpu_temp_c = common::finite_or_absent(lhm->igpu_temp_c);
        snap.igpu_load_pct = common::finite_or_absent(lhm->igpu_load_pct);
        if (present(snap.cpu_temp_c)) snap.cpu_temp_source = "lhm";
        sensors_ok = true;
    }

    // 3. User-mode fill-ins.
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
        auto [r, w] = guarded([&] { return sources.disk_fallback->read(); });
        snap.disk_read_mb_s = common::finite_or_absent(r);
        snap.disk_write_mb_s = common::finite_or_absent(w);
    }
    if (present(snap.cpu_load_pct) || present(snap.ram_usage_pct)) sensors_ok = true;

    // 4. NVIDIA fill-in, only for what is still missing.
    if (!present(snap.gpu_temp_c) || !present(snap.gpu_load_pct) || !present(snap.vram_used_mb) ||
        !present(snap.vram_total_mb)) {
        std::optional<NvidiaSmiMetrics> nv;
        if (sources.nvidia) nv = guarded([&] { return sources.nvidia->read(); });
        if (nv) {
            auto fill = [](std::optional<double>& field, const std::optional<double>& v) {
                if (!present(field) && present(v)) field = v;
            };
            fill(snap.gpu_temp_c, nv->gpu_temp_c);
            fill(snap.gpu_load_pct, nv->gpu_load_pct);
            fill(snap.vram_used_mb, nv->vram_used_mb);
            fill(snap.vram_total_mb, nv->vram_total_mb);
        }
        if (present(snap.gpu_temp_c) || present(snap.gpu_load_pct) || present(snap.vram_used_mb)) sensors_ok = true;
    }

    // 5. CPU temperature from the thermal zones. A thermal zone replaces a
    // motherboard-sensor value, never a real CPU sensor.
    std::optional<double> acpi;
    if (sources.acpi) acpi = common::finite_or_absent(guarded([&] { return sources.acpi->read(); }));
    const bool mobo = lhm && lhm->cpu_temp_from_mobo;
    if (!present(snap.cpu_temp_c) || (mobo && present(acpi))) {
        if (present(acpi)) {
            snap.cpu_temp_c = acpi;
            snap.cpu_temp_source = "acpi";
            sensors_ok = true;
        }
    }
    if (mobo && snap.cpu_temp_source != "acpi") {
        if (present(snap.cpu_temp_c) && *snap.cpu_temp_c <= MOBO_AMBIENT_MAX_C) {
            snap.cpu_temp_c.reset();
            snap.cpu_temp_source.clear();
        }
    }

    // 6. Hints for the dashboard.
    const bool blocked = lhm && lhm->cpu_temp_blocked;
    const bool kernel_on = sources.sensors ? guarded([&] {
        std::lock_guard lock(sensor_lock);
        return sources.sensors->kernel_enabled();
    })
                                           : false;
    snap.cpu_temp_needs_admin = !present(snap.cpu_temp_c) && !admin && (!lhm || blocked);
    snap.cpu_temp_needs_kernel =
        !present(snap.cpu_temp_c) && admin && !kernel_on && (!lhm || blocked || !present(lhm->cpu_temp_c));
    snap.sensors_ok = sensors_ok;

    // 7. RTSS.
    bool fps_ok = false;
    FpsSource fps_source = FpsSource::NONE;
    bool rtss_online = false;
    std::optional<RtssMetrics> rtss;
    if (sources.rtss) rtss = guarded([&] { return sources.rtss->read(); });
    if (rtss) {
        rtss_online = true;
        if (present(rtss->fps)) {
            snap.fps = rtss->fps;
            snap.frametime_ms = common::finite_or_absent(rtss->frametime_ms);
            snap.process_name = display_process_name(rtss->process_name);
            snap.process_pid = rtss->process_pid;
            fps_ok = true;
            fps_source = FpsSource::RTSS;
        } else if (rtss->process_name && !rtss->process_name->empty()) {
            snap.process_name = display_process_name(rtss->process_name);
            snap.process_pid = rtss->process_pid;
        }
    }

    // 8. PresentMon: never runs while RTSS delivers.
    if (fps_ok) {
        stop_presentmon();
    } else if (presentmon_enabled.load() && sources.presentmon) {
        if (!presentmon_started.load() && admin && guarded([&] { return sources.presentmon->available(); })) {
            guarded([&] {
                sources.presentmon->start();
                return 0;
            });
            presentmon_started.store(true);
            // configure() may have switched PresentMon off while it started.
            if (!presentmon_enabled.load()) stop_presentmon();
        }
        std::optional<PresentMonMetrics> pm;
        if (presentmon_started.load()) pm = guarded([&] { return sources.presentmon->read(); });
        if (pm && present(pm->fps)) {
            snap.fps = pm->fps;
            snap.frametime_ms = common::finite_or_absent(pm->frametime_ms);
            snap.process_name = display_process_name(pm->process_name);
            snap.process_pid = pm->process_pid;
            fps_ok = true;
            fps_source = FpsSource::PRESENTMON;
        } else if (pm && !snap.process_name) {
            snap.process_name = display_process_name(pm->process_name);
            snap.process_pid = pm->process_pid;
        }
    }

    // 9. Game name fallbacks.
    auto name_missing = [&] { return !snap.process_name || snap.process_name->empty(); };
    if (name_missing()) {
        if (auto game = find_game({})) {
            snap.process_pid = game->first;
            snap.process_name = display_process_name(game->second);
        }
    }
    if (name_missing() && sources.processes) {
        auto fg = guarded([&] { return sources.processes->get_foreground_process(); });
        if (!snap.process_pid || *snap.process_pid == 0) snap.process_pid = fg.pid;
        snap.process_name = display_process_name(fg.name);
    }

    // 10. Last-game memory: keeps naming the game for a while after its frames stop.
    if (fps_ok && !name_missing()) {
        last_game_name = snap.process_name;
        last_game_pid = snap.process_pid;
    } else if (!fps_ok && last_game_name && find_game({*last_game_name})) {
        snap.process_name = last_game_name;
        snap.process_pid = last_game_pid;
    } else if (!fps_ok && name_missing() && last_game_name) {
        snap.process_name = last_game_name;
        snap.process_pid = last_game_pid;
    }

    // 11. Network and link.
    if (sources.network) {
        auto net = guarded([&] { return std::optional<network::NetworkMetrics>(sources.network->read()); });
        if (net) {
            snap.ping_ms = common::finite_or_absent(net->ping_ms);
            snap.packet_loss_pct = common::finite_or_absent(net->packet_loss_pct);
            snap.network_target = net->target;
        }
    }
    if (sources.link) {
        try {
            auto link = sources.link->read_network_link();
            snap.net_connection_type = link.connection_type;
            snap.net_connected = link.connected;
            snap.net_link_speed_mbps = common::finite_or_absent(link.link_speed_mbps);
            snap.net_theoretical_max_mbps = common::finite_or_absent(link.theoretical_max_mbps);
            snap.net_wifi_band_ghz = common::finite_or_absent(link.wifi_band_ghz);
            snap.net_wifi_standard = link.wifi_standard;
            snap.net_ssid = link.ssid;
        } catch (...) {
            // The link fields keep their defaults for this poll.
        }
    }

    // 12. Frame lows: every poll without a frame rate starts them afresh.
    if (fps_ok && (present(snap.frametime_ms) || present(snap.fps))) {
        auto st = lows.push(snap.fps, snap.frametime_ms);
        snap.fps_1pct = st.fps_1pct;
        snap.fps_01pct = st.fps_01pct;
    } else {
        lows = FrameLowTracker(LOWS_WINDOW);
    }

    // 13. The heaviest other processes.
    if (sources.processes) {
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
            snap.top_processes.clear();
        }
    }

    // 14-15. Flags and the overall status.
    snap.fps_ok = fps_ok;
    snap.fps_source = fps_source;
    snap.rtss_online = rtss_online;
    if (sensors_ok && fps_ok) snap.status = ConnectionStatus::CONNECTED;
    else if (fps_ok) snap.status = ConnectionStatus::PARTIAL;
    else if (!sensors_ok) snap.status = ConnectionStatus::SENSORS_OFFLINE;
    else if (rtss_online) snap.status = ConnectionStatus::NO_GAME;
    else if (presentmon_enabled.load() && !admin) snap.status = ConnectionStatus::NEED_ADMIN;
    else snap.status = ConnectionStatus::FPS_OFFLINE;
    return snap;
}

MetricsCollector::MetricsCollector(int interval_ms, bool presentmon_enabled, bool lhm_kernel)
    : MetricsCollector(make_default_sources(lhm_kernel), interval_ms, presentmon_enabled,
                       default_is_admin) {}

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
        guarded([&] {
            _core->sources.sensors->configure(*lhm_kernel);
            return 0;
        });
    }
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
    auto start_source = [](auto& src) {
        if (src) guarded([&] {
                src->start();
                return 0;
            });
    };
    start_source(core->sources.network);
    start_source(core->sources.acpi);
    start_source(core->sources.nvidia);
    start_source(core->sources.disk_fallback);
    {
        std::lock_guard lock(core->wake_lock);
        core->thread_done = false;
    }
    const double pause = _interval_sec;
    // The thread shares ownership of the core, so a poll stuck past stop()'s
    // wait never touches freed sources.
    core->thread = std::thread([core, pause] {
        platform::set_current_thread_name("metrics-collector");
        while (core->running.load()) {
            auto snap = std::make_shared<const HardwareSnapshot>(core->poll_once());
            {
                std::lock_guard lock(core->state_lock);
                core->latest = snap;
            }
            // Once stop() has begun, its caller may be tearing the consumers
            // down (and a poll that outlives its wait would call them after it
            // returned): keep the snapshot, call no one.
            if (!core->running.load()) break;
            for (auto& cb : core->callbacks) {
                try {
                    cb(*snap);
                } catch (...) {
                    // One failing consumer must not starve the others.
                }
            }
            std::unique_lock lock(core->wake_lock);
            core->wake.wait_for(lock, std::chrono::duration<double>(pause), [&] { return !core->running.load(); });
        }
        std::lock_guard lock(core->wake_lock);
        core->thread_done = true;
        core->wake.notify_all();
    });
}

void MetricsCollector::stop() {
    auto core = _core;
    core->running.store(false);
    if (core->thread.joinable()) {
        std::unique_lock lock(core->wake_lock);
        core->wake.notify_all();
        bool finished = core->wake.wait_for(lock, std::chrono::duration<double>(STOP_WAIT_SEC),
                                       [&] { return core->thread_done; });
        lock.unlock();
        if (finished) core->thread.join();
        else core->thread.detach();
    }
    core->stop_presentmon();
    auto stop_source = [](auto& src) {
        if (src) guarded([&] {
                src->stop();
                return 0;
            });
    };
    stop_source(core->sources.network);
    stop_source(core->sources.acpi);
    stop_source(core->sources.nvidia);
    stop_source(core->sources.disk_fallback);
    // A poll still running after the wait keeps using these; leave them open then.
    bool idle;
    {
        std::lock_guard lock(core->wake_lock);
        idle = core->thread_done;
    }
    if (idle) {
        if (core->sources.user_mode) guarded([&] {
                core->sources.user_mode->close();
                return 0;
            });
        if (core->sources.sensors) {
            std::lock_guard lock(core->sensor_lock);
            guarded([&] {
                core->sources.sensors->close();
                return 0;
            });
        }
    }
}

const char* to_string(ConnectionStatus s) {
    switch (s) {
        case ConnectionStatus::CONNECTED: return "CONNECTED";
        case ConnectionStatus::NEED_ADMIN: return "NEED_ADMIN";
        case ConnectionStatus::SENSORS_OFFLINE: return "SENSORS_OFFLINE";
        case ConnectionStatus::FPS_OFFLINE: return "FPS_OFFLINE";
        case ConnectionStatus::NO_GAME: return "NO_GAME";
        case ConnectionStatus::PARTIAL: return "PARTIAL";
    }
    return "SENSORS_OFFLINE";
}

const char* to_string(FpsSource s) {
    switch (s) {
        case FpsSource::NONE: return "NONE";
        case FpsSource::RTSS: return "RTSS";
        case FpsSource::PRESENTMON: return "PRESENTMON";
    }
    return "NONE";
}

}  // namespace velmora::telemetry
