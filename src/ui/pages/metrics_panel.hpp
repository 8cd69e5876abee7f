#pragma once
// Dashboard: gauges and cards of the latest snapshot, status line, RTSS aids.
// (Stub: the dashboard is filled in by its own work.)
#include <functional>
#include <string>

#include <QFrame>
#include <QLabel>

#include "telemetry/snapshot.hpp"
#include "ui/theme.hpp"

namespace velmora::ui {

class MetricsPanel : public QFrame {
    Q_OBJECT
public:
    MetricsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang,
                 std::function<void()> on_open_rtss);

    // Thresholds in °C and ms.
    void update_snapshot(const telemetry::HardwareSnapshot& snapshot, double cpu_warn, double cpu_crit,
                         double gpu_warn, double gpu_crit, double ft_warn);
    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

private:
    ThemePalette _palette;
    std::string _lang;
    std::function<void()> _on_open_rtss;
    QLabel* _title;
};

}  // namespace velmora::ui
