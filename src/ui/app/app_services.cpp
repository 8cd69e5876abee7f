#include "ui/app/app_services.hpp"

#include "network/network_monitor.hpp"
#include "telemetry/metrics_collector.hpp"
#include "telemetry/rtss_launch.hpp"
#include "common/text.hpp"
#include "platform/elevation.hpp"
#include "platform/os.hpp"
#include "platform/os_choices.hpp"
#include "platform/executable_path.hpp"
#include "platform/secrets.hpp"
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

std::unique_ptr<CollectorPort> make_metrics_collector(int interval_ms, bool presentmon_enabled, bool lhm_kernel) {
    return std::make_unique<RealCollector>(interval_ms, presentmon_enabled, lhm_kernel);
}

std::shared_ptr<AiPort> make_ai_client(const ai::AiSettings& settings) {
    return std::make_shared<RealAi>(ai::AiClient::from_settings(settings));
}

AppServices production_services() {
    AppServices s;
    s.load_settings = [] { return config::load_settings(); };
    s.save_settings = [](config::Settings& settings) { config::save_settings(settings); };
    s.history_file = config::history_path();
    s.make_collector = make_metrics_collector;
    s.make_ai = make_ai_client;
    s.internet_available = [] { return network::is_internet_available(); };
    s.is_admin = [] { return platform::is_admin(); };
    s.request_admin = [] { return platform::request_admin(); };
    s.ensure_rtss_running = [] { return telemetry::ensure_rtss_running(); };
    s.launch_rtss = [] { return telemetry::launch_rtss(); };
    s.is_rtss_installed = [] { return telemetry::is_rtss_installed(); };
    s.frames_from_rtss = platform::os_choices().frames_from_rtss;
    s.fetch_latest = [](const std::string& url) { return update::fetch_latest(url); };
    s.launcher = session::shared_thread_launcher();
    // A key typed this session that nothing protects, or a plain key in the
    // file while no keyring answers: say that the key is not protected at rest.
    s.keys_session_only = [] {
        const auto status = config::key_storage_status();
        return status == config::KeyStorage::SESSION_ONLY ||
               (status == config::KeyStorage::PLAIN_ON_DISK && !platform::secret_store_available());
    };
    s.console_observer = [](const std::string& text, const std::string& level) { log_ui_info("console " + level, text); };
    s.own_executable_name = common::lower(platform::executable_path().filename().string());
    return s;
}

}  // namespace velmora::ui
