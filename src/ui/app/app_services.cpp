#include "ui/app/app_services.hpp"

#include "config/settings.hpp"
#include "platform/os_choices.hpp"
#include "session/launcher.hpp"

#include "network/network_monitor.hpp"
#include "telemetry/frame_probe_install.hpp"
#include "telemetry/metrics_collector.hpp"
#include "telemetry/overlay_state.hpp"
#include "telemetry/rtss_launch.hpp"
#include "common/text.hpp"
#include "platform/thread_name.hpp"
#include "platform/elevation.hpp"
#include "platform/os.hpp"
#include "platform/executable_path.hpp"
#include "platform/secrets.hpp"
#include "platform/atomic_file.hpp"
#include "config/paths.hpp"
#include "ui/ui_log.hpp"

namespace velmora::ui {

namespace {

class RealCollector final : public CollectorPort {
public:
    RealCollector(int interval_ms, bool presentmon_enabled, bool lhm_kernel)
        : _collector(interval_ms, presentmon_enabled, lhm_kernel) {}
    void on_update(Callback callback) override { _collector.on_update(std::move(callback)); }
    void start() override { _collector.start(); }
    void stop() override { _collector.stop(); }
    void configure(bool presentmon_enabled, bool lhm_kernel) override {
        _collector.configure(presentmon_enabled, lhm_kernel);
    }
    void set_sensor_listing(bool on) override { _collector.set_sensor_listing(on); }

private:
    telemetry::MetricsCollector _collector;
};

class RealAi final : public AiPort {
public:
    explicit RealAi(std::unique_ptr<ai::AiClient> client) : _client(std::move(client)) {}
    bool configured() const override { return _client->configured(); }
    std::string display_name() const override { return _client->display_name(); }
    std::string model() const override { return _client->model(); }
    ai::AiAnswer generate_auto(const std::string& prompt, const ai::AutoRequest& request) override {
        return _client->generate_auto(prompt, request);
    }

private:
    std::unique_ptr<ai::AiClient> _client;
};

}  // namespace

std::optional<std::string> folder_write_problem(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return ec.message();
    // A real write, as a save does it: permissions alone do not tell (a read-only
    // mount, a full disk, an administrator's rights).
    const auto probe = folder / ".velmora-write-check";
    if (auto err = platform::atomic_write_file(probe, "ok", folder / ".velmora-write-check.tmp")) return *err;
    std::filesystem::remove(probe, ec);
    return std::nullopt;
}

std::unique_ptr<CollectorPort> make_metrics_collector(int interval_ms, bool presentmon_enabled, bool lhm_kernel) {
    return std::make_unique<RealCollector>(interval_ms, presentmon_enabled, lhm_kernel);
}

std::shared_ptr<AiPort> make_ai_client(const ai::AiSettings& settings) {
    return std::make_shared<RealAi>(ai::AiClient::from_settings(settings));
}

telemetry::OverlaySettings overlay_settings_of(const config::Settings& settings, bool light_palette) {
    telemetry::OverlaySettings o;
    o.visible = settings.overlay_visible;
    o.light_palette = light_palette;
    for (const config::OverlayGame& g : settings.overlay_games) {
        telemetry::GameOverlaySetting game;
        game.process_name = g.process_name;
        game.overlay = g.overlay;
        game.corner = telemetry::hud_corner_named(g.corner).value_or(probe::HudCorner::TOP_LEFT);
        game.fps_limit = g.fps_limit.value_or(0.0);
        o.games.push_back(std::move(game));
    }
    return o;
}

AppServices production_services() {
    AppServices s;
    s.load_settings = [] { return config::load_settings(); };
    s.save_settings = [](config::Settings& settings) { config::save_settings(settings); };
    s.history_file = config::history_path();
    s.sessions_folder = s.history_file.parent_path() / "sessions";
    s.make_collector = make_metrics_collector;
    s.make_ai = make_ai_client;
    s.publish_overlay_state = [publisher = std::make_shared<telemetry::OverlayStatePublisher>()](
                                  const telemetry::HardwareSnapshot& snap, const config::Settings& settings,
                                  bool light) {
        publisher->publish(
            telemetry::compose_overlay_state(&snap, overlay_settings_of(settings, light), platform::monotonic_ns()));
    };
    s.internet_available = [] { return network::is_internet_available(); };
    s.is_admin = [] { return platform::is_admin(); };
    s.request_admin = [] { return platform::request_admin(); };
    s.elevation_exists = [] { return platform::elevation_exists(); };
    s.ensure_rtss_running = [] { return telemetry::ensure_rtss_running(); };
    s.launch_rtss = [] { return telemetry::launch_rtss(); };
    s.is_rtss_installed = [] { return telemetry::is_rtss_installed(); };
    s.frames_from_rtss = platform::os_choices().frames_from_rtss;
    s.probe_installed = [] { return telemetry::probe_installed(); };
    s.fetch_latest = [](const std::string& url) { return update::fetch_latest(url); };
    // Background work goes through the program's one launcher, which closing waits on.
    s.launcher = session::shared_thread_launcher();
    // A key typed this session that nothing protects, or a plain key in the
    // file while no keyring answers: say that the key is not protected at rest.
    s.keys_session_only = [] {
        const auto status = config::key_storage_status();
        return status == config::KeyStorage::SESSION_ONLY ||
               (status == config::KeyStorage::PLAIN_ON_DISK && !platform::secret_store_available());
    };
    s.console_observer = [](const std::string& text, const std::string& level) {
        log_ui_info("console " + level, text);
    };
    s.own_executable_name = common::lower(platform::executable_path().filename().string());
    s.data_folder_problem = [] { return folder_write_problem(config::user_data_dir()); };
    return s;
}

}  // namespace velmora::ui
