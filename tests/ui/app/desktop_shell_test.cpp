// The desktop life around the window: the notification gate (kinds, window
// presence, one a minute on a manual clock), the game-session summary, the
// tray-less refusal of close to tray, the session-start switch, closing to
// the tray, and the D-Bus sink without a notification service.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <fstream>
#include <map>
#include <sstream>

#include "common/clock.hpp"
#include "common/log.hpp"
#include "i18n/strings.hpp"
#include "support/test_support.hpp"
#include "ui/app/desktop_shell.hpp"
#include "ui/app/display_session.hpp"
#include "ui/app/tray_icon.hpp"
#include "support/ui_fakes.hpp"
#include "ui/app/velmora_app.hpp"
#include "ui/pages/desktop_settings_card.hpp"
#include "ui/pages/settings_panel.hpp"
#include "ui/theme.hpp"

using namespace velmora;
using ui::NotificationKind;
using ui::WindowPresence;

namespace {

struct Sent {
    std::string title, body;
};

class RecordingSink final : public ui::NotificationSink {
public:
    explicit RecordingSink(std::vector<Sent>* into) : _into(into) {}
    void show(const std::string& title, const std::string& body) override { _into->push_back({title, body}); }

private:
    std::vector<Sent>* _into;
};

telemetry::HardwareSnapshot poll(double fps) {
    telemetry::HardwareSnapshot s;
    s.fps = fps;
    s.fps_ok = true;
    s.cpu_temp_c = 61.0;
    s.gpu_temp_c = 72.0;
    return s;
}

// A shell on a window that was never shown (hidden), with a tray or not.
struct Rig {
    common::ManualClock clock;
    std::vector<Sent> sent;
    std::vector<bool> autostart_calls;
    std::optional<std::string> autostart_failure;
    bool tray = true;
    QMainWindow window;
    std::unique_ptr<ui::DesktopShell> shell;

    explicit Rig(config::Config cfg, bool with_tray = true) : tray(with_tray) {
        ui::DesktopSeams seams;
        seams.clock = &clock;
        seams.tray_available = [this] { return tray; };
        seams.make_sink = [this](auto) { return std::make_unique<RecordingSink>(&sent); };
        seams.tray_look_interval_ms = 5;
        seams.set_autostart = [this](bool on) {
            autostart_calls.push_back(on);
            return autostart_failure;
        };
        shell = std::make_unique<ui::DesktopShell>(&window, config::settings_from(cfg), "en", std::move(seams));
    }
    // One poll a second for `seconds`.
    void play(const std::string& game, double seconds, double fps) {
        for (int i = 0; i < static_cast<int>(seconds); ++i) {
            shell->on_snapshot(poll(fps), true, game);
            clock.advance(1.0);
        }
    }
    void idle(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds); ++i) {
            shell->on_snapshot(telemetry::HardwareSnapshot{}, false, "—");
            clock.advance(1.0);
        }
    }
};

}  // namespace

class DesktopShellTest : public QObject {
    Q_OBJECT
private slots:
    void gate_kinds_presence_and_settings() {
        struct Case {
            NotificationKind kind;
            WindowPresence window;
            ui::NotificationPrefs prefs;
            bool admitted;
        };
        const ui::NotificationPrefs defaults;  // summary on, the hidden-window kinds off
        const ui::NotificationPrefs all{true, true, true};
        const ui::NotificationPrefs none{false, false, false};
        const Case cases[] = {
            {NotificationKind::SESSION_SUMMARY, WindowPresence::HIDDEN, defaults, true},
            {NotificationKind::SESSION_SUMMARY, WindowPresence::BEHIND, defaults, true},
            {NotificationKind::SESSION_SUMMARY, WindowPresence::IN_FRONT, all, false},
            {NotificationKind::SESSION_SUMMARY, WindowPresence::HIDDEN, none, false},
            {NotificationKind::ALERT, WindowPresence::HIDDEN, defaults, false},
            {NotificationKind::ALERT, WindowPresence::HIDDEN, all, true},
            {NotificationKind::ALERT, WindowPresence::BEHIND, all, false},
            {NotificationKind::DIAGNOSIS, WindowPresence::HIDDEN, all, true},
            {NotificationKind::DIAGNOSIS, WindowPresence::IN_FRONT, all, false},
            {NotificationKind::DIAGNOSIS, WindowPresence::HIDDEN, defaults, false},
        };
        for (const Case& c : cases) {
            common::ManualClock clock;
            ui::NotificationGate gate(clock);
            QCOMPARE(gate.admit(c.kind, c.window, c.prefs), c.admitted);
        }
    }

    void gate_lets_one_a_minute_through() {
        common::ManualClock clock;
        ui::NotificationGate gate(clock);
        const ui::NotificationPrefs all{true, true, true};
        QVERIFY(gate.admit(NotificationKind::ALERT, WindowPresence::HIDDEN, all));
        clock.advance(30.0);
        QVERIFY(!gate.admit(NotificationKind::SESSION_SUMMARY, WindowPresence::HIDDEN, all));  // any kind counts
        clock.advance(29.9);
        QVERIFY(!gate.admit(NotificationKind::DIAGNOSIS, WindowPresence::HIDDEN, all));
        clock.advance(0.1);
        QVERIFY(gate.admit(NotificationKind::DIAGNOSIS, WindowPresence::HIDDEN, all));
        // A refused one does not restart the minute.
        clock.advance(59.0);
        QVERIFY(!gate.admit(NotificationKind::ALERT, WindowPresence::HIDDEN, all));
        clock.advance(1.0);
        QVERIFY(gate.admit(NotificationKind::ALERT, WindowPresence::HIDDEN, all));
    }

    void session_summary_when_the_game_ends() {
        Rig rig(config::Config::object());
        rig.play("eldenring.exe", 40, 100.0);
        rig.shell->on_drop_detected();
        rig.shell->on_drop_detected();
        rig.shell->on_hitch_detected();
        rig.play("eldenring.exe", 40, 50.0);
        rig.idle(5);  // a loading screen: the session goes on
        QVERIFY(rig.sent.empty());
        rig.play("eldenring.exe", 1, 100.0);
        rig.idle(10);
        QCOMPARE(rig.sent.size(), std::size_t(1));
        QCOMPARE(rig.sent[0].title, std::string("Session ended: eldenring.exe"));
        // 81 polls over 85 s: 41 at 100 FPS and 40 at 50 FPS.
        const std::string body = rig.sent[0].body;
        QVERIFY2(body.find("Duration 1 min 25 s") != std::string::npos, body.c_str());
        QVERIFY2(body.find("average 75 FPS") != std::string::npos, body.c_str());
        QVERIFY2(body.find("1% low 50 FPS") != std::string::npos, body.c_str());
        QVERIFY2(body.find("2 FPS drops and 1 hitches") != std::string::npos, body.c_str());

        // A short session, and another game taking over, each after the minute.
        rig.clock.advance(60.0);
        rig.play("short.exe", 20, 90.0);
        rig.idle(12);
        QCOMPARE(rig.sent.size(), std::size_t(1));
        rig.play("first.exe", 70, 60.0);
        rig.play("second.exe", 3, 60.0);
        QCOMPARE(rig.sent.size(), std::size_t(2));
        QCOMPARE(rig.sent[1].title, std::string("Session ended: first.exe"));
    }

    void summary_text_in_both_languages() {
        ui::GameSessionSummary s{"cs2", 3725.0, 143.6, 88.2, 3, 0};
        const auto pt = ui::session_summary_text("pt", s);
        QCOMPARE(pt.title, std::string("Sessão encerrada: cs2"));
        QCOMPARE(pt.body,
                 std::string("Duração 1 h 02 min · média 144 FPS · 1% low 88 FPS\n3 quedas de FPS e 0 travamentos"));
        s.avg_fps.reset();
        s.low_1pct_fps.reset();
        const auto en = ui::session_summary_text("en", s);
        QCOMPARE(en.body, std::string("Duration 1 h 02 min · average — FPS · 1% low — FPS\n3 FPS drops and 0 hitches"));
    }

    void alerts_and_diagnoses_only_when_chosen() {
        Rig off(config::Config::object());
        off.shell->on_alert("CPU at 96 °C");
        off.shell->on_diagnosis("[Local] the GPU is the limit");
        QVERIFY(off.sent.empty());
        Rig on(config::Config{{"notify_alerts_hidden", true}, {"notify_diagnosis_hidden", true}});
        on.shell->on_alert("CPU at 96 °C");
        on.shell->on_diagnosis("[Local] the GPU is the limit");  // within the minute: dropped
        QCOMPARE(on.sent.size(), std::size_t(1));
        QCOMPARE(on.sent[0].title, std::string("Velmora alert"));
        QCOMPARE(on.sent[0].body, std::string("CPU at 96 °C"));
    }

    void close_to_tray_is_refused_without_a_tray() {
        Rig rig(config::Config::object(), /*with_tray=*/false);
        QVERIFY(rig.shell->tray() == nullptr);
        config::Settings updated;
        updated.close_to_tray = true;
        const auto notes = rig.shell->apply_settings(updated, config::Settings{}, "pt");
        QVERIFY(!updated.close_to_tray);
        QCOMPARE(notes.size(), std::size_t(1));
        QCOMPARE(notes[0], i18n::t("pt", "no_tray_refused"));
        // A table that says so anyway (edited by hand): the window closes normally.
        Rig edited(config::Config{{"close_to_tray", true}}, false);
        edited.window.show();
        QVERIFY(!edited.shell->intercept_close());
    }

    void a_tray_that_comes_up_later_is_used() {
        Rig rig(config::Config::object(), /*with_tray=*/false);
        QVERIFY(rig.shell->tray() == nullptr);
        // The overlay entry offered before there is a tray comes with it, in
        // the state the window holds by then.
        std::vector<bool> clicks;
        rig.shell->offer_overlay_switch(true, [&](bool shown) { clicks.push_back(shown); });
        rig.shell->set_overlay_shown(false);
        rig.tray = true;  // the panel has started
        QTRY_VERIFY_WITH_TIMEOUT(rig.shell->tray() != nullptr, 2000);
        QCOMPARE(rig.shell->tray()->toggle_action()->text(), QString("Show window"));  // the window is hidden
        QAction* entry = rig.shell->tray()->overlay_action();
        QVERIFY(entry && !entry->isChecked());
        QCOMPARE(entry->text(), QString("In-game overlay"));
        QCOMPARE(rig.shell->tray()->menu()->actions().indexOf(entry), 1);  // below show/hide, above quit
        entry->trigger();
        QCOMPARE(clicks, (std::vector<bool>{true}));
        rig.shell->set_overlay_shown(false);  // the window's answer, no click
        QCOMPARE(clicks.size(), std::size_t(1));
        config::Settings pt;
        rig.shell->apply_settings(pt, config::Settings{}, "pt");
        QCOMPARE(entry->text(), QString("Overlay no jogo"));
    }

    void close_goes_to_the_tray_and_quit_really_quits() {
        Rig rig(config::Config::object());
        config::Settings updated;
        updated.close_to_tray = true;
        QVERIFY(rig.shell->apply_settings(updated, config::Settings{}, "en").empty());
        rig.window.show();
        QVERIFY(rig.shell->intercept_close());
        QVERIFY(!rig.window.isVisible());
        QCOMPARE(rig.shell->tray()->toggle_action()->text(), QString("Show window"));
        rig.shell->tray()->toggle_action()->trigger();
        QVERIFY(rig.window.isVisible());
        QCOMPARE(rig.shell->tray()->toggle_action()->text(), QString("Hide window"));
        rig.shell->quit();
        QVERIFY(!rig.shell->intercept_close());
    }

    void tray_tooltip_and_menu_follow_the_language() {
        Rig rig(config::Config::object());
        auto* tray = rig.shell->tray();
        QVERIFY(tray);
        rig.shell->on_snapshot(poll(144.0), true, "cs2");
        QCOMPARE(tray->icon()->toolTip(), QString::fromUtf8("Velmora — Game: cs2 · 144 FPS\nCPU 61 °C · GPU 72 °C"));
        rig.shell->on_snapshot(telemetry::HardwareSnapshot{}, false, "—");
        QCOMPARE(tray->icon()->toolTip(), QString::fromUtf8("Velmora — Game: — · — FPS\nCPU — · GPU —"));
        config::Settings pt;
        rig.shell->apply_settings(pt, config::Settings{}, "pt");
        QCOMPARE(tray->quit_action()->text(), QString("Sair do Velmora"));
        QCOMPARE(tray->menu()->actions().size(), 3);  // show/hide, separator, quit
    }

    void session_start_follows_the_switch() {
        Rig rig(config::Config::object());
        config::Settings on;
        on.start_with_session = true;
        QVERIFY(rig.shell->apply_settings(on, config::Settings{}, "en").empty());
        config::Settings again = on;
        rig.shell->apply_settings(again, on, "en");  // unchanged: nothing touched
        config::Settings off;
        rig.shell->apply_settings(off, on, "en");
        QCOMPARE(rig.autostart_calls, (std::vector<bool>{true, false}));
        // A failure keeps the old value and says why.
        rig.autostart_failure = "read-only folder";
        config::Settings refused = on;
        const auto notes = rig.shell->apply_settings(refused, off, "en");
        QVERIFY(!refused.start_with_session);
        QCOMPARE(notes.size(), std::size_t(1));
        QVERIFY(notes[0].find("read-only folder") != std::string::npos);
    }

    void settings_card_shows_and_writes_the_switches() {
        ui::DesktopSettingsCard card(nullptr, ui::resolve_palette("dark"), "pt",
                                     config::settings_from(config::Config{{"start_minimized", true}}));
        QVERIFY(card.findChild<QCheckBox*>("start_minimized")->isChecked());
        QVERIFY(card.findChild<QCheckBox*>("notify_session_summary")->isChecked());  // on by default
        QCOMPARE(card.findChild<QCheckBox*>("close_to_tray")->text(), QString("Fechar para a bandeja do sistema"));
        card.findChild<QCheckBox*>("close_to_tray")->setChecked(true);
        card.findChild<QCheckBox*>("notify_session_summary")->setChecked(false);
        config::Settings edited;
        card.fill(edited);
        QVERIFY(edited.start_minimized);
        QVERIFY(edited.close_to_tray);
        QVERIFY(!edited.notify_session_summary);
        QVERIFY(!edited.start_with_session);
        QVERIFY(!edited.notify_alerts_hidden);
        QVERIFY(!edited.notify_diagnosis_hidden);
        // A file that never held the switches gains only their defaults and what moved.
        const config::Config written = config::to_config(edited);
        QCOMPARE(written["close_to_tray"].get<bool>(), true);
        QCOMPARE(written["notify_session_summary"].get<bool>(), false);
        QCOMPARE(written["notify_alerts_hidden"].get<bool>(), false);
        config::Settings corrected = edited;
        corrected.close_to_tray = false;
        card.load(corrected);  // the controller's correction comes back
        QVERIFY(!card.findChild<QCheckBox*>("close_to_tray")->isChecked());
        card.update_language("en");
        QCOMPARE(card.findChild<QCheckBox*>("start_with_session")->text(), QString("Start with the session"));
    }

    void the_window_refuses_close_to_tray_on_a_desktop_without_one() {
        // The offscreen platform has no tray, as a desktop without one.
        test::WindowRig rig;
        rig.write_config(config::Config{{"onboarding_seen", true}, {"update_check_on_startup", false}});
        auto app = std::make_unique<ui::VelmoraApp>(rig.services());
        QVERIFY(app->desktop()->tray() == nullptr);
        auto* card = app->settings_panel()->desktop_card();
        card->findChild<QCheckBox*>("close_to_tray")->setChecked(true);
        QTest::mouseClick(app->settings_panel()->findChild<QPushButton*>("save"), Qt::LeftButton);
        rig.threads.run_all();  // the save's own thread, then its report on the UI queue
        rig.scheduler->advance(0);
        QCOMPARE(rig.saved_config()["close_to_tray"].get<bool>(), false);
        QCOMPARE(card->note(), i18n::t("pt", "no_tray_refused"));
        QVERIFY(!card->findChild<QCheckBox*>("close_to_tray")->isChecked());
        app->show();
        QVERIFY(app->close());  // closes normally
        QVERIFY(app->session().closed());
    }

    void wayland_sessions_get_the_wayland_platform() {
        using Env = std::map<std::string, std::string>;
        const std::pair<Env, std::optional<std::string>> cases[] = {
            {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}},
             std::string("wayland;xcb")},  // GNOME, KDE, sway with XWayland
            {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "Wayland"}}, std::string("wayland;xcb")},
            {{{"WAYLAND_DISPLAY", "wayland-1"}}, std::string("wayland;xcb")},       // a compositor and no X server
            {{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}}, std::nullopt},  // unknown session, X there
            {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, std::nullopt},
            {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, std::nullopt},  // no compositor to talk to
            {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}, {"QT_QPA_PLATFORM", "xcb"}},
             std::nullopt},  // the user's choice stands
        };
        for (const auto& [vars, want] : cases) {
            auto env = [&vars = vars](const std::string& k) -> std::optional<std::string> {
                auto it = vars.find(k);
                return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
            };
            QCOMPARE(ui::qpa_platform_for_session(env), want);
        }
    }

    void missing_notification_service_logs_once() {
        test::TempDir dir;
        common::LogOptions options;
        options.file = dir / "velmora.log";
        QVERIFY(!common::init_log(options));
        // Under dbus-run-session a bus without the service, else no bus at all.
        auto sink = ui::make_dbus_notification_sink("org.velmora.test.NoSuchService");
        if (!sink) QSKIP("a build without QtDBus shows the tray balloon instead");
        for (int i = 0; i < 3; ++i) {
            sink->show("title", "body");
            QTest::qWait(200);
        }
        common::shutdown_log();
        std::ifstream in(dir / "velmora.log");
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) lines += line.find("notification service") != std::string::npos;
        QCOMPARE(lines, 1);
    }
};

QTEST_MAIN(DesktopShellTest)
#include "desktop_shell_test.moc"
