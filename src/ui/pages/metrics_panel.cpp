#include "ui/pages/metrics_panel.hpp"

#include <QVBoxLayout>

#include "i18n/strings.hpp"

namespace velmora::ui {

MetricsPanel::MetricsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang,
                           std::function<void()> on_open_rtss)
    : QFrame(content), _palette(palette), _lang(lang), _on_open_rtss(std::move(on_open_rtss)) {
    auto* layout = new QVBoxLayout(this);
    _title = new QLabel(qstr(i18n::t(_lang, "dashboard_title")), this);
    layout->addWidget(_title);
    layout->addStretch(1);
}

void MetricsPanel::update_snapshot(const telemetry::HardwareSnapshot&, double, double, double, double, double) {}

void MetricsPanel::configure_palette(const ThemePalette& palette) { _palette = palette; }

void MetricsPanel::update_language(const std::string& lang) {
    _lang = lang;
    _title->setText(qstr(i18n::t(_lang, "dashboard_title")));
}

}  // namespace velmora::ui
