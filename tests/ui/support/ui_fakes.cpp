#include "ui_fakes.hpp"

namespace velmora::test {

ui::AppServices WindowRig::app_services() {
    ui::AppServices s;
    static_cast<session::SessionServices&>(s) = services();
    s.load_settings = [this] { return load(); };
    s.console_observer = [this](const std::string& text, const std::string& level) {
        console.emplace_back(text, level);
    };
    return s;
}

}  // namespace velmora::test
