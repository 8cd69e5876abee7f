// The Sensors page: rows grouped by device with their statistics, the filter,
// the reset and the CSV export.
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "i18n/strings.hpp"
#include "pages/page_test_support.hpp"
#include "support/test_support.hpp"
#include "ui/pages/sensors_panel.hpp"

using namespace velmora;
using namespace velmora::ui;

namespace {

telemetry::HardwareSnapshot snapshot(double tctl, double edge) {
    telemetry::HardwareSnapshot s;
    s.cpu_temp_c = tctl;
    s.psi_io.some_avg10_pct = 2.74;
    auto inputs = std::make_shared<std::vector<telemetry::SensorReading>>();
    inputs->push_back({"k10temp", "Core (Tctl)", tctl, "°C", "hwmon"});
    inputs->push_back({"amdgpu", "GPU Core", edge, "°C", "hwmon"});
    s.sensor_inputs = inputs;
    return s;
}

QStringList devices(const QTreeWidget* tree) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(0);
    return out;
}

}  // namespace

class SensorsPanelTest : public QObject {
    Q_OBJECT
private slots:
    void rows_grouped_by_device_with_statistics() {
        SensorsPanel panel(nullptr, resolve_palette("dark"), "en");
        panel.show_snapshot(snapshot(60.0, 50.0));
        panel.show_snapshot(snapshot(70.0, 52.0));
        QCOMPARE(devices(panel.tree()), (QStringList{"k10temp", "amdgpu", "CPU", "Pressure (PSI)"}));
        const QTreeWidgetItem* tctl = panel.tree()->topLevelItem(0)->child(0);
        QCOMPARE(tctl->text(0), QString("Core (Tctl)"));
        // Current, min, max, avg, unit, source.
        QStringList shown;
        for (int c = 1; c <= 6; ++c) shown << tctl->text(c);
        const QStringList want{"70.0", "60.0", "70.0", "65.0", ui::test::u8("°C"), "hwmon"};
        QCOMPARE(shown, want);
        panel.reset_statistics();
        QCOMPARE(panel.tree()->topLevelItem(0)->child(0)->text(2), ui::test::u8("—"));
        panel.show_snapshot(snapshot(64.0, 50.0));
        QCOMPARE(panel.tree()->topLevelItem(0)->child(0)->text(3), QString("64.0"));
    }

    void filter_matches_device_name_and_source() {
        SensorsPanel panel(nullptr, resolve_palette("light"), "pt");
        panel.show_snapshot(snapshot(60.0, 50.0));
        // Velmora's own names are in the page's language, and the filter sees them so.
        panel.findChild<QLineEdit*>("sensors_filter")->setText(ui::test::u8("PRESSÃO"));
        QCOMPARE(devices(panel.tree()), QStringList{ui::test::u8("Pressão (PSI)")});
        QCOMPARE(panel.tree()->topLevelItem(0)->child(0)->text(0), QString("I/O some, 10 s"));
        panel.set_filter("temperatura");
        QCOMPARE(devices(panel.tree()), QStringList{"CPU"});
        panel.set_filter("gpu core");
        QCOMPARE(devices(panel.tree()), QStringList{"amdgpu"});
        panel.set_filter("");
        QCOMPARE(panel.tree()->topLevelItemCount(), 4);
        QCOMPARE(panel.tree()->headerItem()->text(1), QString("Atual"));
    }

    void export_writes_the_shown_rows_as_csv() {
        velmora::test::TempDir dir;
        auto log = std::make_shared<ui::test::DialogLog>();
        log->answer_path = QString::fromStdString((dir / "sensors").string());  // no extension: .csv added
        SensorsPanel panel(nullptr, resolve_palette("dark"), "en", ui::test::scripted_dialogs(log));
        panel.show_snapshot(snapshot(60.0, 50.0));
        panel.set_filter("k10temp");
        ui::test::button(&panel, "sensors_export")->click();
        QCOMPARE(log->saves.size(), std::size_t(1));
        QCOMPARE(log->saves[0].default_suffix, QString("csv"));
        const std::string csv = velmora::test::read_text(dir / "sensors.csv");
        QCOMPARE(csv, std::string("Device,Sensor,Current,Min,Max,Avg,Unit,Source\r\n"
                                  "k10temp,Core (Tctl),60.0,60.0,60.0,60.0,°C,hwmon\r\n"));
        QCOMPARE(log->messages.back().kind, QString("info"));
        log->answer_path = QString::fromStdString((dir / "missing" / "x.csv").string());
        ui::test::button(&panel, "sensors_export")->click();
        QCOMPARE(log->messages.back().kind, QString("error"));
    }
};

QTEST_MAIN(SensorsPanelTest)
#include "sensors_panel_test.moc"
