#pragma once
// The Sensors page: every sensor the collector reads, grouped by device, with
// its current value, minimum, maximum and average, unit and source; a filter
// box, a reset of the statistics and a CSV export. The page does nothing
// while hidden: the controller hands it snapshots only while it is shown and
// asks the collector for the sensor-tree inputs only then.
#include <functional>
#include <string>

#include <QFrame>

#include "telemetry/sensor_listing.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/theme.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace velmora::ui {

class SensorsPanel : public QFrame {
    Q_OBJECT
public:
    SensorsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang,
                 PageDialogs dialogs = native_page_dialogs());

    // One collector snapshot: its figures and, when listed, each sensor-tree input.
    void show_snapshot(const telemetry::HardwareSnapshot& snapshot);
    void reset_statistics();
    // Writes the rows the filter shows; false when the file cannot be written.
    bool export_csv(const QString& path);
    void set_filter(const QString& text);

    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

    QTreeWidget* tree() const { return _tree; }
    const telemetry::SensorStats& statistics() const { return _stats; }

private:
    void _refill();
    void _export_clicked();
    bool _matches(const telemetry::SensorRow& row) const;
    std::string _device_text(const telemetry::SensorReading& r) const;
    std::string _name_text(const telemetry::SensorReading& r) const;
    std::vector<std::string> _header() const;

    ThemePalette _palette;
    std::string _lang;
    PageDialogs _dialogs;
    telemetry::SensorStats _stats;
    QString _filter;
    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
    QLineEdit* _filter_box = nullptr;
    QPushButton* _reset = nullptr;
    QPushButton* _export = nullptr;
    QTreeWidget* _tree = nullptr;
};

}  // namespace velmora::ui
