#include "ui_fakes.hpp"

namespace velmora::test {

ui::AppServices WindowRig::services() {
    ui::AppServices s;
    static_cast<session::SessionServices&>(s) = AppRig::services();
    s.load_settings = [where = locations()] { return config::load_settings(where); };
    s.console_observer = [this](const std::string& text, const std::string& level) {
        console.emplace_back(text, level);
    };
    s.tray_available = [this] { return tray; };
    s.publish_overlay_state = [this](const telemetry::HardwareSnapshot&, const config::Settings& settings, bool light) {
        overlay_published.push_back({settings.overlay_visible, light});
    };
    return s;
}

}  // namespace velmora::test
