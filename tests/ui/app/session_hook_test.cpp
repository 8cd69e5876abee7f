// The window's recording side end to end: sessions recorded poll by poll
// through the in-game rule's verdicts, closed, indexed, and from the fourth
// session of a game compared with that game's usual.
#include <QTest>

#include "session/log_import.hpp"
#include "support/test_support.hpp"
#include "ui/app/session_hook.hpp"

using namespace velmora;
using namespace velmora::ui;

namespace {
// 72 s of play built from the vkcube capture (its 6 s repeated), frame times scaled by `slower`.
void play(SessionHook& hook, const session::Session& source, double start, double slower) {
    const config::Settings cfg;
    const double span = source.polls.back().timestamp - source.polls.front().timestamp + 0.5;
    for (int round = 0; round < 12; ++round)
        for (auto p : source.polls) {
            p.timestamp = start + round * span + (p.timestamp - source.header.started_at);
            for (double& ms : p.frame_times_ms) ms *= slower;
            p.fps_source = telemetry::FpsSource::FRAME_PROBE;
            hook.on_poll(p, true, "vkcube", cfg, "en");
        }
    telemetry::HardwareSnapshot idle;
    idle.timestamp = start + 12 * span + 20.0;  // past the 15 s that end a session
    hook.on_poll(idle, false, "", cfg, "en");
}
}  // namespace

class SessionHookTest : public QObject {
    Q_OBJECT
private slots:
    void fourth_session_is_compared_with_the_usual() {
        test::TempDir dir;
        auto loaded = session::load_session_file(test::fixtures_dir() / "sessions" / "vkcube_2026-12-30_02-02-35.csv");
        QVERIFY(loaded.session);
        std::vector<std::pair<std::string, std::string>> notes;
        SessionHook hook(dir / "sessions", config::Settings{},
                         [&](const std::string& text, const std::string& game) { notes.emplace_back(text, game); });
        for (int i = 0; i < 3; ++i) play(hook, *loaded.session, 1000.0 + i * 1000.0, 1.0);
        QVERIFY(notes.empty());  // three sessions make the usual; nothing to compare them with
        QCOMPARE(hook.recorder()->store().list().size(), std::size_t{3});
        play(hook, *loaded.session, 5000.0, 1.0);
        QVERIFY(notes.empty());  // a session like the usual says nothing
        play(hook, *loaded.session, 6000.0, 1.3);  // every frame 30 % slower: FPS and 1 % low about 23 % lower
        QCOMPARE(notes.size(), std::size_t{1});
        QCOMPARE(notes[0].second, std::string("vkcube"));
        QVERIFY(QString::fromStdString(notes[0].first).contains("Average FPS 23% below your usual for this game"));
        QVERIFY(QString::fromStdString(notes[0].first).contains("1% low 23% below your usual for this game"));
    }

    void recording_switched_off_records_nothing() {
        test::TempDir dir;
        config::Settings off;
        off.session_recording = false;
        SessionHook hook(dir / "sessions", off, {});
        telemetry::HardwareSnapshot p;
        p.timestamp = 10;
        p.fps = 60;
        hook.on_poll(p, true, "game.exe", off, "en");
        QVERIFY(!hook.recorder()->recording());
        QVERIFY(hook.recorder()->store().files().empty());
    }
};

QTEST_MAIN(SessionHookTest)
#include "session_hook_test.moc"
