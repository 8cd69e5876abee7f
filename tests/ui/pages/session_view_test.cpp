// The Sessions page over real logs: an import is listed and opened with its
// events, statistics and timeline; a foreign file is refused in one sentence.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "support/test_support.hpp"
#include "ui/pages/session_view.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/frame_time_graph.hpp"

using namespace velmora;
using namespace velmora::ui;

namespace {
std::filesystem::path vkcube() { return test::fixtures_dir() / "sessions" / "vkcube_2026-12-30_02-02-35.csv"; }
}  // namespace

class SessionViewTest : public QObject {
    Q_OBJECT
private slots:
    void import_lists_and_opens_the_session() {
        test::TempDir dir;
        SessionView view(nullptr, resolve_palette("dark"), "en", dir / "sessions",
                         [] { return session::DetectorSettings{}; });
        view.resize(1100, 800);
        view.refresh();
        QCOMPARE(view.session_list()->count(), 0);
        QVERIFY(view.import_file(vkcube()));
        QCOMPARE(view.session_list()->count(), 1);
        QVERIFY(view.session_list()->item(0)->text().contains("vkcube"));
        QCOMPARE(view.event_list()->count(), 2);  // the freeze: an FPS drop and a hitch
        QVERIFY(view.event_list()->item(1)->text().startsWith("[4.24 s] Hitch"));
        QVERIFY(view.stats_label()->text().contains("1563 frames"));
        QVERIFY(view.stats_label()->text().contains("(percentile)"));
        QVERIFY(view.stats_label()->text().contains("(average of the slowest)"));
        QCOMPARE(view.graph()->points().size(), std::size_t{1563});
        QCOMPARE(view.graph()->markers().size(), std::size_t{2});
        // Choosing an event centres the timeline on it.
        view.set_visible_range(0, 1);
        view.event_list()->setCurrentRow(1);
        const auto [t0, t1] = view.graph()->time_range();
        QVERIFY(std::abs((t0 + t1) / 2 - 4.236) < 0.01);
        // The imported copy is a recording of the folder: opening it from the list gives the same run.
        SessionView again(nullptr, resolve_palette("dark"), "en", dir / "sessions",
                          [] { return session::DetectorSettings{}; });
        again.refresh();
        again.session_list()->setCurrentRow(0);
        QVERIFY(again.display());
        QCOMPARE(again.display()->stats.frames, 1563);
        QCOMPARE(again.event_list()->count(), 2);
    }

    void a_foreign_file_is_refused_in_one_sentence() {
        test::TempDir dir;
        test::write_file(dir / "notes.csv", "a,b\n1,2\n");
        SessionView view(nullptr, resolve_palette("dark"), "en", dir / "sessions",
                         [] { return session::DetectorSettings{}; });
        QVERIFY(!view.import_file(dir / "notes.csv"));
        QCOMPARE(view.message_label()->text(),
                 QString("This file is not a recorded session, a MangoHud log or a PresentMon capture."));
        view.refresh();
        QCOMPARE(view.session_list()->count(), 0);
    }
};

QTEST_MAIN(SessionViewTest)
#include "session_view_test.moc"
