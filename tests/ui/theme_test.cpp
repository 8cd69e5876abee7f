// Palettes, severity colours and the toolkit appearance.
#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include "ui/theme.hpp"

using namespace velmora::ui;

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void severity_stops_and_truncation_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("colour");
        QTest::newRow("0") << 0.0 << "#3b82f6";
        QTest::newRow("0.25") << 0.25 << "#22d3ee";
        QTest::newRow("0.45") << 0.45 << "#34d399";
        QTest::newRow("0.65") << 0.65 << "#facc15";
        QTest::newRow("0.82") << 0.82 << "#f97316";
        QTest::newRow("1") << 1.0 << "#ef4444";
        QTest::newRow("0.55 truncates 86.99…") << 0.55 << "#97cf56";
        QTest::newRow("below 0") << -1.0 << "#3b82f6";
        QTest::newRow("above 1") << 2.0 << "#ef4444";
    }
    void severity_stops_and_truncation() {
        QFETCH(double, ratio);
        QFETCH(QString, colour);
        QCOMPARE(QString::fromStdString(severity_color(ratio)), colour);
    }

    void temperature_and_load_severity() {
        QCOMPARE(temp_severity(std::nullopt), 0.0);
        QCOMPARE(temp_severity(30.0), 0.05);
        QCOMPARE(temp_severity(45.0), 0.05);
        QCOMPARE(temp_severity(65.0), 0.425);  // halfway from 45 °C (0.15) to 85 °C (0.7)
        QCOMPARE(temp_severity(85.0), 0.7);
        QCOMPARE(temp_severity(90.0), 0.85);  // halfway from the warning (0.7) to the critical limit (1.0)
        QCOMPARE(temp_severity(95.0), 1.0);
        QCOMPARE(temp_severity(100.0), 1.0);
        QCOMPARE(temp_severity(89.0, 90.0, 90.0), 0.6877777777777778);  // 44 of the 45 °C from 45 to 90
        QCOMPARE(temp_severity(90.0, 90.0, 90.0), 1.0);
        QCOMPARE(load_severity(std::nullopt), 0.0);
        QCOMPARE(load_severity(0.0), 0.0);
        QCOMPARE(load_severity(-5.0), 0.0);
        QCOMPARE(load_severity(100.0), 1.0);
        QCOMPARE(load_severity(150.0), 1.0);
        QCOMPARE(load_severity(50.0), 0.5547847360339225);  // 0.5 to the power 0.85
    }

    void palettes_resolve_with_dark_as_fallback() {
        QCOMPARE(resolve_palette("light").bg, std::string("#f3f4f6"));
        QCOMPARE(resolve_palette("dark").accent, std::string("#f5a623"));
        for (const char* other : {"system", "", "purple"}) QVERIFY(resolve_palette(other) == resolve_palette("dark"));
        QCOMPARE(THEMES().size(), std::size_t(2));
        for (const auto& [name, p] : THEMES())
            for (const std::string* c :
                 {&p.bg, &p.sidebar, &p.card, &p.card_hover, &p.border, &p.text, &p.text_dim, &p.accent,
                  &p.accent_hover, &p.success, &p.warning, &p.critical, &p.metric_value, &p.input_bg, &p.console_bg})
                QVERIFY2(c->size() == 7 && (*c)[0] == '#' && QColor(QString::fromStdString(*c)).isValid(),
                         name.c_str());
    }

    void appearance_sets_the_application_palette() {
        apply_application_theme("light");
        QCOMPARE(appearance_mode(), std::string("Light"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#f3f4f6"));
        apply_application_theme("nonsense");
        QCOMPARE(appearance_mode(), std::string("Dark"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#0d0d0d"));
        QVERIFY(qApp->styleSheet().contains("#1a1a1a"));  // the dark card colour
        // "system" follows the desktop's own palette as it was before the program
        // set one: the offscreen platform of these tests has a light one.
        apply_application_theme("system");
        QCOMPARE(palette_mode_for("system"), std::string("light"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#f3f4f6"));
        QCOMPARE(palette_mode_for("light"), std::string("light"));
        QCOMPARE(palette_mode_for("dark"), std::string("dark"));
    }

    void system_follows_a_dark_and_a_light_desktop() {
        bool desktop_dark = true;
        set_desktop_dark_reader([&] { return desktop_dark; });
        apply_application_theme("system");
        QCOMPARE(appearance_mode(), std::string("Dark"));
        QCOMPARE(palette_mode_for("system"), std::string("dark"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#0d0d0d"));
        // The desktop turns light: asking again says so, and "system" is light from then on.
        desktop_dark = false;
        QVERIFY(refresh_desktop_theme());
        QVERIFY(!refresh_desktop_theme());
        apply_application_theme("system");
        QCOMPARE(appearance_mode(), std::string("Light"));
        QCOMPARE(palette_mode_for("system"), std::string("light"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#f3f4f6"));
        // The fixed themes ignore the desktop.
        apply_application_theme("dark");
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#0d0d0d"));
        set_desktop_dark_reader({});
    }

    void every_text_reaches_four_and_a_half_to_one_on_its_background() {
        // Computed from the palettes themselves: a colour changed later is checked too.
        for (const char* mode : {"dark", "light"}) {
            const ThemePalette& p = resolve_palette(mode);
            const auto pairs = text_colour_pairs(p);
            QVERIFY(pairs.size() >= 50);
            for (const ColourPair& pair : pairs) {
                const double ratio = contrast_ratio(pair.text, pair.background);
                QVERIFY2(ratio >= 4.5,
                         qPrintable(QString("%1 %2: %3 on %4 is %5:1")
                                        .arg(mode, QString::fromStdString(pair.where),
                                             QString::fromStdString(pair.text), QString::fromStdString(pair.background))
                                        .arg(ratio, 0, 'f', 2)));
            }
        }
        // Gauge and card values are drawn in the severity scale: every point of it,
        // not only its stops, on the cards of both palettes.
        for (const char* mode : {"dark", "light"}) {
            const ThemePalette& p = resolve_palette(mode);
            for (int step = 0; step <= 200; ++step) {
                const std::string colour = severity_color(step / 200.0, p);
                const double ratio = contrast_ratio(colour, p.card);
                QVERIFY2(ratio >= 4.5,
                         qPrintable(QString("%1 severity %2: %3 on %4 is %5:1")
                                        .arg(mode)
                                        .arg(step / 200.0)
                                        .arg(QString::fromStdString(colour), QString::fromStdString(p.card))
                                        .arg(ratio, 0, 'f', 2)));
            }
        }
        // Disabled controls: the toolkit palette's disabled text on its own surfaces.
        for (const char* mode : {"dark", "light"}) {
            apply_application_theme(mode);
            const QPalette q = QApplication::palette();
            const std::pair<QPalette::ColorRole, QPalette::ColorRole> roles[] = {
                {QPalette::Text, QPalette::Base},
                {QPalette::ButtonText, QPalette::Button},
                {QPalette::WindowText, QPalette::Window},
            };
            for (const auto& [fg, bg] : roles) {
                const double ratio = contrast_ratio(stdstr(q.color(QPalette::Disabled, fg).name()),
                                                    stdstr(q.color(QPalette::Disabled, bg).name()));
                QVERIFY2(ratio >= 4.5, qPrintable(QString("%1 disabled role %2: %3:1").arg(mode).arg(fg).arg(ratio)));
            }
        }
        // The ratio itself, on known pairs.
        QCOMPARE(qRound(contrast_ratio("#000000", "#ffffff") * 100), 2100);
        QCOMPARE(qRound(contrast_ratio("#ea580c", "#fff4e0") * 100), 327);  // the light tip before
    }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
