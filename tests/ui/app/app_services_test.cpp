// What the real services hand the frame probe from the settings.
#include <QTest>

#include "config/settings.hpp"
#include "ui/app/app_services.hpp"

using namespace velmora;

class AppServicesTest : public QObject {
    Q_OBJECT
private slots:
    void the_probe_gets_each_games_switches_from_the_settings() {
        const config::Settings settings = config::settings_from(config::Config::parse(R"({
            "overlay_visible": false, "theme": "light",
            "overlay_games": {
                "game.exe": {"overlay": true, "corner": "bottom-right", "fps_limit": 141},
                "other": {"overlay": false, "corner": "middle"}}})"));
        const telemetry::OverlaySettings o = ui::overlay_settings_of(settings, true);
        QVERIFY(!o.visible);
        QVERIFY(o.light_palette);
        QCOMPARE(o.games.size(), std::size_t(2));
        QCOMPARE(o.games[0].process_name, std::string("game.exe"));
        QVERIFY(o.games[0].overlay);
        QVERIFY(o.games[0].corner == probe::HudCorner::BOTTOM_RIGHT);
        QCOMPARE(o.games[0].fps_limit, 141.0);
        QCOMPARE(o.games[1].process_name, std::string("other"));
        QVERIFY(!o.games[1].overlay);
        QVERIFY(o.games[1].corner == probe::HudCorner::TOP_LEFT);  // a word the probe does not know
        QCOMPARE(o.games[1].fps_limit, 0.0);                       // no limiter
        // The palette is the window's, not a word of the file.
        QVERIFY(!ui::overlay_settings_of(settings, false).light_palette);
    }
};

QTEST_GUILESS_MAIN(AppServicesTest)
#include "app_services_test.moc"
