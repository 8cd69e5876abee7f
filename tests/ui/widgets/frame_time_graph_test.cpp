// The frame-time graph's mapping: points, the threshold line and the markers
// land where their values and times say, and the y-scale follows the data.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include "ui/theme.hpp"
#include "ui/widgets/frame_time_graph.hpp"
#include "ui/widgets/live_graph_card.hpp"

using namespace velmora;
using namespace velmora::ui;

namespace {
QColor colour(const std::string& c) { return QColor(QString::fromStdString(c)); }
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 50 && std::abs(a.green() - b.green()) < 50 &&
           std::abs(a.blue() - b.blue()) < 50;
}
// Whether any pixel of column x (within rows y0…y1) has the colour.
bool column_has(const QImage& img, int x, int y0, int y1, QColor c) {
    for (int y = y0; y <= y1; ++y)
        if (near(img.pixelColor(x, y), c)) return true;
    return false;
}
QImage render(FrameTimeGraph& g) {
    QImage img(g.size(), QImage::Format_RGB32);
    QPainter p(&img);
    g.paint_to(p);
    return img;
}
}  // namespace

class FrameTimeGraphTest : public QObject {
    Q_OBJECT
private slots:
    void mapping_of_points_threshold_and_markers() {
        const ThemePalette& pal = resolve_palette("dark");
        FrameTimeGraph g(nullptr, pal);
        g.resize(544, 226);       // a plot of 492 × 200 px at (44, 8)
        g.set_fixed_scale(true);  // frame time 0…50 ms
        g.set_threshold_ms(20.0);
        std::vector<GraphPoint> pts;
        for (int i = 0; i <= 100; ++i) pts.push_back({100.0 + i * 0.1, 10.0});  // 10 s of 10 ms frames
        g.add_points(pts);
        g.add_marker({105.0, "hitch"});
        const QRectF r = g.plot_rect();
        QCOMPARE(r, QRectF(44, 8, 492, 200));
        QCOMPARE(g.time_range(), std::make_pair(100.0, 110.0));  // the last 10 s
        QCOMPARE(g.x_for(105.0), 44.0 + 246.0);
        QCOMPARE(g.y_for(10.0), 208.0 - 40.0);
        QCOMPARE(g.y_for(20.0), 208.0 - 80.0);
        const QImage img = render(g);
        // The line at 10 ms, the threshold at 20 ms, the hitch marker at 105 s.
        QVERIFY(column_has(img, 100, 166, 170, colour(pal.accent)));
        bool dashed = false;  // the dashed threshold line, somewhere along its first dashes
        for (int x = 50; x < 90 && !dashed; ++x) dashed = column_has(img, x, 127, 129, colour(pal.warning));
        QVERIFY(dashed);
        QVERIFY(near(img.pixelColor(290, 60), colour(pal.critical)));
        QVERIFY(!near(img.pixelColor(200, 60), colour(pal.critical)));
        // Hover: the nearest point, with its FPS.
        const auto h = g.readout_at(g.x_for(104.02));
        QVERIFY(h);
        QCOMPARE(h->t, 104.0);
        QCOMPARE(h->fps, 100.0);
        // FPS mode: the threshold becomes 1000 ÷ 20 = 50 FPS.
        g.set_mode(GraphMode::FPS);
        QVERIFY(std::abs(g.y_for(50.0) - (208.0 - 50.0 / g.value_range().hi * 200.0)) < 1e-9);
    }

    void robust_scale_shows_a_small_wobble() {
        // 144 FPS with a 7–12 ms wobble and one 300 ms hitch: the hitch does not flatten the wobble.
        std::vector<double> v;
        for (int i = 0; i < 1000; ++i) v.push_back(7.0 + (i % 6));
        v.push_back(300.0);
        const GraphRange r = robust_range(v, 2.0);
        QVERIFY(r.lo <= 7.0 && r.lo >= 4.0);
        QVERIFY(r.hi >= 12.0 && r.hi <= 16.0);
        // A flat line still gets the minimum span around it.
        const GraphRange flat = robust_range(std::vector<double>(50, 16.7), 2.0);
        QVERIFY(flat.hi - flat.lo >= 2.0);
        QVERIFY(flat.lo < 16.7 && flat.hi > 16.7);
    }

    void snapshot_frames_are_placed_at_their_end_times() {
        telemetry::HardwareSnapshot s;
        s.timestamp = 50.0;
        s.frame_times_ms = {10.0, 20.0, 30.0};
        const auto pts = graph_points(s);
        QCOMPARE(pts.size(), std::size_t{3});
        QCOMPARE(pts[2].t, 50.0);
        QVERIFY(std::abs(pts[1].t - 49.97) < 1e-9);
        QVERIFY(std::abs(pts[0].t - 49.95) < 1e-9);
        s.frame_times_ms.clear();
        s.fps = 50.0;  // one point per poll without a per-frame source
        QCOMPARE(graph_points(s).size(), std::size_t{1});
        QCOMPARE(graph_points(s)[0].ms, 20.0);
    }

    void live_window_drops_points_older_than_a_minute_and_repaints_at_most_every_100_ms() {
        FrameTimeGraph g(nullptr, resolve_palette("dark"));
        g.resize(400, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        for (int i = 0; i < 900; ++i) g.add_points({{i * 0.1, 16.0}});
        QVERIFY(g.points().front().t >= 89.9 - 60.0 - 1e-9);
        const int before = g.repaints();
        for (int i = 0; i < 50; ++i) g.add_points({{90.0 + i * 0.01, 16.0}});
        QCoreApplication::processEvents();
        QVERIFY(g.repaints() - before <= 1);
        QTest::qWait(150);
        QVERIFY(g.repaints() - before <= 2);
    }

    void card_folds_and_reports_its_preferences() {
        LiveGraphCard card(nullptr, resolve_palette("dark"), "en");
        std::vector<LiveGraphPrefs> seen;
        card.on_prefs_changed = [&](const LiveGraphPrefs& p) { seen.push_back(p); };
        card.set_prefs({.collapsed = false, .window_s = 30, .fps_mode = true, .fixed_scale = false});
        QCOMPARE(card.graph()->window_s(), 30.0);
        QCOMPARE(card.graph()->mode(), GraphMode::FPS);
        QVERIFY(seen.empty());  // restoring is not a change
        card.fold_button()->click();
        QCOMPARE(seen.size(), std::size_t{1});
        QVERIFY(seen[0].collapsed);
        QVERIFY(!card.graph()->isVisibleTo(&card));
    }
};

QTEST_MAIN(FrameTimeGraphTest)
#include "frame_time_graph_test.moc"
