// RingGauge, MetricCard, the maximise toggle and the logo loading.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QMainWindow>
#include <QTest>

#include <map>

#include "support/test_support.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/hint_gate.hpp"
#include "ui/widgets/metric_card.hpp"
#include "ui/widgets/ring_gauge.hpp"
#include "ui/widgets/window_chrome.hpp"

using namespace velmora;
using namespace velmora::ui;

namespace {
// The colour at a point of the gauge's canvas as drawn.
QColor pixel(RingGauge& g, QPoint p) { return g.canvas()->grab().toImage().pixelColor(p); }
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}
void write_png(const std::filesystem::path& path, QColor colour) {
    std::filesystem::create_directories(path.parent_path());
    QImage img(32, 32, QImage::Format_RGBA8888);
    img.fill(colour);
    QVERIFY(img.save(QString::fromStdString(path.string())));
}
}  // namespace

class WidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void gauge_values_data() {
        QTest::addColumn<double>("value");  // NaN stands for absent
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("stored");
        QTest::newRow("absent") << qQNaN() << 100.0 << "—" << 0.0;
        QTest::newRow("half") << 50.0 << 100.0 << "50%" << 50.0;
        QTest::newRow("over the maximum") << 250.0 << 200.0 << "200%" << 200.0;
        QTest::newRow("tiny maximum becomes 1") << 10.0 << 0.5 << "1%" << 1.0;
        QTest::newRow("negative") << -3.0 << 100.0 << "0%" << 0.0;
        QTest::newRow("half to even down") << 72.5 << 100.0 << "72%" << 72.5;
        QTest::newRow("half to even up") << 73.5 << 100.0 << "74%" << 73.5;
    }
    void gauge_values() {
        QFETCH(double, value);
        QFETCH(double, max);
        QFETCH(QString, shown);
        QFETCH(double, stored);
        const auto& pal = resolve_palette("dark");
        RingGauge g(nullptr, pal);
        QCOMPARE(g.value_label()->text(), QString("—"));
        QVERIFY(g.title_label()->text().isEmpty());
        std::optional<double> v;
        if (!std::isnan(value)) v = value;
        g.set_value(v, {.suffix = "%", .max_value = max});
        QCOMPARE(g.value_label()->text(), shown);
        QCOMPARE(g.value(), stored);
        QCOMPARE(g.max_value(), std::max(1.0, max));
        QCOMPARE(g.ring_color(), pal.accent);
    }

    void gauge_draws_track_and_clockwise_arc() {
        const auto& pal = resolve_palette("dark");
        RingGauge g(nullptr, pal);
        const std::string red = "#ef4444";
        g.set_value(50.0, {.suffix = "%", .color = red});
        QCOMPARE(g.ring_color(), red);
        // Size 88, line 8: the stroke runs 4 px inside the edge. Half a ring
        // from twelve o'clock clockwise covers the right side only.
        QVERIFY(near(pixel(g, QPoint(84, 44)), QColor(red.c_str())));        // three o'clock
        QVERIFY(near(pixel(g, QPoint(4, 44)), QColor(pal.border.c_str())));  // nine o'clock: track
        QVERIFY(near(pixel(g, QPoint(44, 44)), QColor(pal.card.c_str())));   // centre: card
        g.set_value(std::nullopt, {.text_override = "Admin"});
        QCOMPARE(g.value_label()->text(), QString("Admin"));
        QVERIFY(near(pixel(g, QPoint(84, 44)), QColor(pal.border.c_str())));
        g.set_value(100.0, {.color = red});
        QVERIFY(near(pixel(g, QPoint(4, 44)), QColor(red.c_str())));  // full circle over the track
        g.configure_palette(resolve_palette("light"));
        QCOMPARE(g.ring_color(), red);  // the ring keeps its colour
        QVERIFY(near(pixel(g, QPoint(44, 44)), QColor(resolve_palette("light").card.c_str())));
    }

    void card_values_and_outline() {
        const auto& pal = resolve_palette("dark");
        MetricCard c(nullptr, pal, "FPS");
        QCOMPARE(c.value_label()->text(), QString("—"));
        QCOMPARE(c.title_label()->text(), QString("FPS"));
        c.set_values("144", "RTSS", std::string("#22d3ee"),
                     {.border_color = std::string("#ff4444"), .low_text = "min 60"});
        QCOMPARE(c.value_label()->text(), QString("144"));
        QCOMPARE(c.sub_label()->text(), QString("RTSS"));
        QCOMPARE(c.value_color(), std::string("#22d3ee"));
        QCOMPARE(c.low_color(), pal.warning);
        QCOMPARE(c.border_color(), std::string("#ff4444"));
        c.resize(200, 120);
        const QPoint edge(100, 0);  // the middle of the top edge
        QVERIFY(near(c.grab().toImage().pixelColor(edge), QColor("#ff4444")));
        c.set_values("—");
        QCOMPARE(c.border_color(), std::string());  // outline removed
        QVERIFY(!near(c.grab().toImage().pixelColor(edge), QColor("#ff4444")));
        QVERIFY(near(c.grab().toImage().pixelColor(QPoint(100, 60)), QColor(pal.card.c_str())));
        QCOMPARE(c.value_color(), pal.metric_value);
        QCOMPARE(c.low_color(), pal.text_dim);
        QVERIFY(c.low_label()->text().isEmpty());
        c.set_values("1", "", std::nullopt, {.low_text = "x", .low_color = std::string("#123456")});
        QCOMPARE(c.low_color(), std::string("#123456"));
        c.configure_palette(resolve_palette("light"));
        QCOMPARE(c.low_color(), resolve_palette("light").warning);  // it shows text
        QCOMPARE(c.value_color(), resolve_palette("light").metric_value);
    }

    void toggling_twice_restores_the_window() {
        QMainWindow w;
        w.resize(800, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        toggle_zoomed(&w);
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        toggle_zoomed(&w);
        QVERIFY(!(w.windowState() & Qt::WindowMaximized));
        toggle_zoomed(nullptr);  // nothing to do, no failure
    }

    void logo_variants_and_fallbacks() {
        test::TempDir dir;
        QVERIFY(!load_sidebar_logo(dir.path(), QSize(64, 64)));
        QWidget w;
        const QIcon before = w.windowIcon();
        apply_window_icon(&w, dir.path());  // no files: nothing changes
        QCOMPARE(w.windowIcon().cacheKey(), before.cacheKey());

        write_png(dir.path() / "assets" / "logo.png", QColor("#d97706"));
        auto only_coloured = load_sidebar_logo(dir.path(), QSize(64, 64));
        QVERIFY(only_coloured);
        QCOMPARE(only_coloured->dark.toImage().pixelColor(10, 10), QColor("#d97706"));
        QCOMPARE(only_coloured->light.toImage().pixelColor(10, 10), QColor("#d97706"));

        // A white variant is used on dark surfaces only; in the picture format this build ships.
        QImage white(32, 32, QImage::Format_RGBA8888);
        white.fill(Qt::white);
        const std::string white_name = std::string("logo_branco.") + VELMORA_LOGO_FORMAT;
        QVERIFY(white.save(QString::fromStdString((dir.path() / "assets" / white_name).string())));
        auto both = load_sidebar_logo(dir.path(), QSize(64, 64));
        QVERIFY(both);
        QCOMPARE(both->for_mode(true).toImage().pixelColor(10, 10), QColor(Qt::white));
        QCOMPARE(both->for_mode(false).toImage().pixelColor(10, 10), QColor("#d97706"));
        QCOMPARE(both->dark.size(), QSize(64, 64));

        apply_window_icon(&w, dir.path());
        QVERIFY(!w.windowIcon().isNull());
    }

    void unreadable_logo_gives_no_logo() {
        test::TempDir dir;
        test::write_file(dir.path() / "assets" / "logo.webp", "not a picture");
        QVERIFY(!load_sidebar_logo(dir.path(), QSize(64, 64)));
        QWidget w;
        apply_window_icon(&w, dir.path());  // never fails
    }

    void the_window_fits_the_screen_at_any_scale() {
        struct Row {
            QRect available;  // device-independent pixels
            QSize size, minimum;
        };
        const Row rows[] = {
            {QRect(0, 0, 1920, 1040), {1280, 760}, {1000, 640}},  // scale 1, a taskbar
            {QRect(0, 0, 960, 510), {960, 510}, {960, 510}},      // scale 2 on 1920 × 1080
            {QRect(0, 0, 1280, 680), {1280, 680}, {1000, 640}},   // scale 1.5
            {QRect(), {1280, 760}, {1000, 640}},                  // no screen known
        };
        for (const Row& r : rows) {
            const auto [size, minimum] = fitted_window_sizes({1280, 760}, {1000, 640}, r.available);
            QCOMPARE(size, r.size);
            QCOMPARE(minimum, r.minimum);
        }
    }

    // A new figure of the same height in a gated label leaves the layouts
    // above alone; a change of its room (a bigger font) still reaches them.
    void a_gated_figure_relayouts_only_when_its_room_changes() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(QStringLiteral("12%"));
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* gate = new HintGate(&window, label);
        layout->addWidget(gate);
        layout->addStretch(1);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QCOMPARE(label->geometry(), gate->rect());
        QCOMPARE(gate->height(), label->sizeHint().height());
        struct Requests : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                count += e->type() == QEvent::LayoutRequest;
                return false;
            }
        } requests;
        window.installEventFilter(&requests);
        const int passed = gate->passed_on();
        for (const char* text : {"13%", "100%", "—", "7%"}) {
            label->setText(QString::fromUtf8(text));
            QCoreApplication::processEvents();
        }
        QCOMPARE(requests.count, 0);
        QCOMPARE(gate->passed_on(), passed);
        QCOMPARE(label->text(), QStringLiteral("7%"));
        const int before = gate->height();
        QFont big = label->font();
        big.setPointSize(big.pointSize() * 3);
        label->setFont(big);
        QCoreApplication::processEvents();
        QCOMPARE(gate->passed_on(), passed + 1);
        QTRY_COMPARE(gate->height(), label->sizeHint().height());
        QVERIFY(gate->height() > before);
        QCOMPARE(label->geometry(), gate->rect());
    }

    // A new figure repaints its own line (and a ring's arc), never the card
    // under it nor the window down to it.
    void a_new_figure_repaints_its_line_alone() {
        apply_application_theme("dark");
        const auto& pal = resolve_palette("dark");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* gauge = new RingGauge(&window, pal);
        auto* card = new MetricCard(&window, pal, "FPS");
        layout->addWidget(gauge);
        layout->addWidget(card);
        gauge->set_value(40.0, {.suffix = "%"});
        card->set_values("60", "média", std::nullopt, {.low_text = "queda"});
        window.resize(300, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        struct Paints : QObject {
            std::map<QObject*, int> count;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++count[o];
                return false;
            }
        } paints;
        QList<QWidget*> watched{
            &window, gauge, card, gauge->value_label(), gauge->canvas(), card->value_label(), card->low_label()};
        for (QWidget* w : watched) w->installEventFilter(&paints);
        // Qt's own painting log says where each repaint starts: a line that is
        // not opaque is drawn from the window down ("DrawAsRoot"), walking and
        // clipping every widget on the way even where none of them paints.
        static QStringList drawn;
        drawn.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("qt.widgets.painting=true"));
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& m) {
                if (c.category && QByteArray(c.category) == "qt.widgets.painting" &&
                    m.startsWith(QStringLiteral("Drawing")))
                    drawn << m;
            });
        gauge->set_value(41.0, {.suffix = "%"});
        card->set_values("61", "média", std::nullopt, {.low_text = "queda 2"});
        QTRY_VERIFY(paints.count[card->low_label()] > 0);
        QCoreApplication::processEvents();
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!drawn.isEmpty());
        QVERIFY2(drawn.filter(QStringLiteral("DrawAsRoot")).isEmpty(), qPrintable(drawn.join('\n')));
        QCOMPARE(paints.count[&window], 0);
        QCOMPARE(paints.count[gauge], 0);
        QCOMPARE(paints.count[card], 0);
        QVERIFY(paints.count[gauge->value_label()] > 0);
        QVERIFY(paints.count[gauge->canvas()] > 0);
        QVERIFY(paints.count[card->value_label()] > 0);
        // On the screen the lines stay in the card's colour, under the
        // application's style sheet too.
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        for (QLabel* l : {gauge->value_label(), card->value_label(), card->sub_label(), card->low_label()})
            QCOMPARE(shown.pixelColor(l->mapTo(&window, QPoint(1, 1))), qcolor(pal.card));
    }
};

QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
