// The controller's decisions, driven through a fake collector, a fake AI
// client, held worker threads and a scheduler whose time moves by hand.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "i18n/strings.hpp"
#include "support/ui_fakes.hpp"
#include "ui/app/desktop_shell.hpp"
#include "ui/app/tray_icon.hpp"
#include "ui/app/velmora_app.hpp"
#include "ui/pages/sensors_panel.hpp"
#include "update/checker.hpp"
#include "version/version.hpp"
#include "ui/pages/history_panel.hpp"
#include "ui/pages/metrics_panel.hpp"
#include "ui/pages/overlay_settings_card.hpp"
#include "ui/pages/settings_panel.hpp"
#include "ui/ui_log.hpp"
#include "ui/widgets/frame_time_graph.hpp"
#include "ui/widgets/live_graph_card.hpp"
#include "ui/widgets/sidebar.hpp"

using namespace velmora;
using AppRig = velmora::test::WindowRig;
using velmora::test::game_snapshot;

namespace {

struct Line {
    std::string text, level, tip;
};

// A returning user: the tour was seen, no update check at start.
config::Config seen() { return config::Config{{"onboarding_seen", true}, {"update_check_on_startup", false}}; }

// The app under test and every console line it wrote.
struct Harness {
    AppRig rig;
    std::unique_ptr<ui::VelmoraApp> app;
    std::vector<Line> lines;

    explicit Harness(const config::Config& cfg = seen(), std::function<void(AppRig&)> tune = {}) {
        rig.write_config(cfg);
        if (tune) tune(rig);
        app = std::make_unique<ui::VelmoraApp>(rig.services());
        for (const auto& [text, level] : rig.console) lines.push_back({text, level, ""});  // during construction
        QObject::connect(app.get(), &ui::VelmoraApp::consoleMessage, app.get(),
                         [this](const QString& t, const QString& l, const QString& tip) {
                             lines.push_back({t.toStdString(), l.toStdString(), tip.toStdString()});
                         });
    }
    // One poll: the collector's thread queues a snapshot, then 500 ms pass.
    void poll(telemetry::HardwareSnapshot s) {
        rig.collector->deliver(s);
        rig.scheduler->advance(500);
    }
    // Saves run on a "settings-save" thread and report back through the UI queue.
    void finish_saves() {
        rig.threads.run_all();
        rig.scheduler->advance(0);
    }
    double now() const { return rig.clock.wall(); }
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& l : lines) n += l.text == text;
        return n;
    }
    int count_prefix(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : lines) n += l.text.rfind(prefix, 0) == 0;
        return n;
    }
    std::string t(const char* key) const { return i18n::t(app->language(), key); }
    // Steady 60 FPS play for `seconds`.
    void play(double seconds, double fps = 60.0) {
        for (double s = 0; s < seconds; s += 0.5) poll(game_snapshot(now(), fps, 1000.0 / fps));
    }
};

}  // namespace

class VelmoraAppTest : public QObject {
    Q_OBJECT
private slots:
    void construction_writes_status_and_tips_and_starts_the_collector() {
        Harness h(seen(), [](AppRig& r) { r.internet = false; });
        QCOMPARE(h.rig.collector_counts->starts, 1);
        QCOMPARE(h.app->windowTitle(), QString("Velmora"));
        // 1280 × 760 and at least 1000 × 640, each cut to the screen's room.
        const QSize room = h.app->screen()->availableGeometry().size();
        QCOMPARE(h.app->size(), QSize(1280, 760).boundedTo(room));
        QCOMPARE(h.app->minimumSize(), QSize(1000, 640).boundedTo(room));
        // No key and no internet: local analysis; then the two tips, in order.
        QCOMPARE(h.lines.size(), std::size_t(3));
        QCOMPARE(h.lines[0].text, h.t("ai_using_local_offline"));
        QCOMPARE(h.lines[1].text, h.t("rtss_tip"));
        QCOMPARE(h.lines[2].text, h.t("safe_mode_tip"));
    }

    void queue_pump_drops_a_stale_answer_and_takes_the_current_one() {
        Harness h;
        h.rig.ai->answers = {{"first answer", "Local analysis"}, {"second answer", "Local analysis"}};
        h.app->callbacks().chat("why is it slow?");
        QVERIFY(h.app->session().ai_busy());
        h.rig.scheduler->advance(70000);  // watchdog of the first request
        QVERIFY(!h.app->session().ai_busy());
        h.app->callbacks().chat("and now?");
        QCOMPARE(h.rig.threads.size(), std::size_t(2));
        QCOMPARE(h.rig.threads.name(0), std::string("ai-worker"));
        h.rig.threads.run(0);  // the first request's late answer carries the old id
        h.rig.scheduler->advance(100);
        QCOMPARE(h.count("[Local analysis] first answer"), 0);
        QVERIFY(h.app->session().ai_busy());
        h.rig.threads.run(1);
        h.rig.scheduler->advance(100);
        QCOMPARE(h.count("[Local analysis] second answer"), 1);
        QVERIFY(!h.app->session().ai_busy());
        const auto items = h.app->session().history().items();
        QCOMPARE(items.size(), std::size_t(1));
        // The entry shows the question that was asked, then the answer.
        QCOMPARE(items[0].text, h.t("history_question_label") + ": and now?\n\n[Local analysis] second answer");
        QCOMPARE(items[0].kind, std::string("chat"));
    }

    void alerts_fire_once_per_edge_data() {
        QTest::addColumn<QList<double>>("cpu");
        QTest::addColumn<int>("lines");
        QTest::newRow("hot three polls") << QList<double>{96, 96, 96} << 1;
        QTest::newRow("hot, cool, hot again") << QList<double>{96, 96, 90, 96} << 2;
        QTest::newRow("exactly critical") << QList<double>{95} << 1;
        QTest::newRow("below") << QList<double>{94.9, 90} << 0;
        QTest::newRow("zero reading is no reading") << QList<double>{0, 0} << 0;
    }
    void alerts_fire_once_per_edge() {
        QFETCH(QList<double>, cpu);
        QFETCH(int, lines);
        Harness h;
        for (double c : cpu) {
            auto s = game_snapshot(h.now(), 60, 16.7, c);
            h.poll(s);
        }
        QCOMPARE(h.count_prefix("CPU em temperatura elevada ("), lines);
        if (lines)
            QCOMPARE(h.count("CPU em temperatura elevada (96°C)") + h.count("CPU em temperatura elevada (95°C)"),
                     lines);
    }

    void frametime_alert_needs_a_game() {
        Harness h;
        auto desktop = game_snapshot(h.now(), 60, 40.0);
        desktop.process_name = "Explorer.EXE";
        h.poll(desktop);
        QCOMPARE(h.count(h.t("alert_frametime")), 0);
        h.poll(game_snapshot(h.now(), 25, 40.0));
        QCOMPARE(h.count(h.t("alert_frametime")), 1);
        const auto* line = &h.lines.back();
        QCOMPARE(line->level, std::string("warning"));
    }

    void in_game_test_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("fps");
        QTest::addColumn<bool>("in_game");
        QTest::newRow("game") << "eldenring.exe" << 60.0 << true;
        QTest::newRow("fps 9.9") << "eldenring.exe" << 9.9 << false;
        QTest::newRow("fps 10") << "eldenring.exe" << 10.0 << true;
        QTest::newRow("explorer any case") << "Explorer.EXE" << 60.0 << false;
        QTest::newRow("dash") << "—" << 60.0 << false;
        QTest::newRow("n/a") << " N/A " << 60.0 << false;
        QTest::newRow("our own program") << "Velmora" << 60.0 << false;
        QTest::newRow("empty") << "" << 60.0 << false;
    }
    void in_game_test() {
        QFETCH(QString, name);
        QFETCH(double, fps);
        QFETCH(bool, in_game);
        Harness h;
        auto s = game_snapshot(h.now(), fps, 1000.0 / fps);
        s.process_name = name.toStdString();
        QCOMPARE(h.app->session().is_in_game(s), in_game);
        s.process_name = "eldenring.exe";
        s.status = telemetry::ConnectionStatus::NO_GAME;
        QVERIFY(!h.app->session().is_in_game(s));
    }

    void fps_drop_starts_an_analysis_and_stores_it() {
        Harness h;
        h.rig.ai->answers = {{"GPU bound.\n\nTIP: lower the shadows", "Local analysis"}};
        h.play(6);
        h.poll(game_snapshot(h.now(), 30, 33.3));
        QCOMPARE(h.count_prefix("Queda de FPS detectada: 60 → 30 (−50%)"), 1);
        QVERIFY(h.app->session().ai_busy());
        QCOMPARE(h.rig.threads.size(), std::size_t(1));
        h.rig.threads.run(0);
        h.rig.scheduler->advance(100);
        QVERIFY(!h.app->session().ai_busy());
        const Line& answer = h.lines.back();
        QCOMPARE(answer.level, std::string("warning"));
        QCOMPARE(answer.text, std::string("[Local analysis] GPU bound."));
        QCOMPARE(answer.tip, std::string("lower the shadows"));
        const auto items = h.app->session().history().items();
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(items[0].kind, std::string("fps_drop"));
        QCOMPARE(items[0].game, std::string("eldenring.exe"));
        QCOMPARE(items[0].figures.fps_after, std::optional<double>(30.0));
        QVERIFY(items[0].text.find("DICA: lower the shadows") != std::string::npos);
        // The live graph marks the drop where it happened.
        const auto& markers = h.app->metrics_panel()->live_graph()->graph()->markers();
        QCOMPARE(markers.size(), std::size_t(1));
        QCOMPARE(markers[0].kind, std::string("fps_drop"));
    }

    void a_drop_while_ai_is_busy_is_lost() {
        Harness h;
        h.app->callbacks().chat("");  // a manual analysis is running
        QCOMPARE(h.count(h.t("ai_auto_request")), 1);
        h.play(6);
        h.poll(game_snapshot(h.now(), 30, 33.3));
        QCOMPARE(h.count_prefix("Queda de FPS detectada"), 0);
        QCOMPARE(h.rig.threads.size(), std::size_t(1));  // only the manual request
    }

    void a_hitch_within_the_mutex_after_a_drop_is_muted() {
        for (double gap : {3.0, 6.0}) {
            Harness h;
            h.play(6);
            h.poll(game_snapshot(h.now(), 30, 33.3));  // the drop, at t0
            QCOMPARE(h.count_prefix("Queda de FPS detectada"), 1);
            h.rig.threads.run(0);  // its answer arrives: AI idle again
            h.play(gap - 0.5);
            h.poll(game_snapshot(h.now(), 60, 120.0));  // the hitch, gap seconds after the drop
            const int hitches = h.count_prefix("Travamento detectado: FT ");
            QCOMPARE(hitches, gap < 5.0 ? 0 : 1);
            QCOMPARE(h.rig.threads.size(), std::size_t(gap < 5.0 ? 1 : 2));
        }
    }

    void watchdog_fires_for_the_current_request_only() {
        Harness h;
        h.app->callbacks().chat("first");
        h.rig.threads.run(0);
        h.rig.scheduler->advance(100);  // first answered: idle
        h.rig.scheduler->advance(30000);
        h.app->callbacks().chat("second");  // t = 30 s; its watchdog is due at 100 s
        h.rig.scheduler->advance(40000);    // 70 s: the first request's watchdog
        QCOMPARE(h.count(h.t("ai_timeout")), 0);
        QVERIFY(h.app->session().ai_busy());
        h.rig.scheduler->advance(30000);
        QCOMPARE(h.count(h.t("ai_timeout")), 1);
        QCOMPARE(h.lines.back().level, std::string("critical"));
        QVERIFY(!h.app->session().ai_busy());
    }

    void a_late_answer_after_the_watchdog_is_shown_and_stored() {
        Harness h;
        h.rig.ai->answers = {{"slow but sure", "Gemini"}};
        h.app->callbacks().chat("are you there?");
        h.rig.scheduler->advance(70000);
        QCOMPARE(h.count(h.t("ai_timeout")), 1);
        h.rig.scheduler->advance(10000);
        h.rig.threads.run(0);  // answer at 80 s, no newer request
        h.rig.scheduler->advance(100);
        QCOMPARE(h.count("[Gemini] slow but sure"), 1);
        QVERIFY(!h.app->session().ai_busy());
        QCOMPARE(h.app->session().history().items().size(), std::size_t(1));
    }

    void the_source_tag_leads_the_answer_once() {
        Harness h;
        h.rig.ai->answers = {{"[Local analysis] RAM is nearly full.", "Local analysis"},
                             {"All good.", "Free online AI"}};
        for (const char* q : {"first", "second"}) {
            h.app->callbacks().chat(q);
            h.rig.threads.run_all();
            h.rig.scheduler->advance(100);
        }
        QCOMPARE(h.count("[Local analysis] RAM is nearly full."), 1);
        QCOMPARE(h.count("[Free online AI] All good."), 1);
        QCOMPARE(h.app->session().history().items().at(1).source, std::string("Local analysis"));
    }

    void chat_while_busy_says_wait_and_errors_become_critical_records() {
        Harness h;
        h.rig.ai->answers = {{"!throw", ""}};
        h.app->callbacks().chat("one");
        h.app->callbacks().chat("two");
        QCOMPARE(h.count(h.t("ai_busy_wait")), 1);
        h.rig.threads.run(0);
        h.rig.scheduler->advance(100);
        QCOMPARE(h.lines.back().text, std::string("service exploded"));
        QCOMPARE(h.lines.back().level, std::string("critical"));
        const auto items = h.app->session().history().items();
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(items[0].source, std::string("error"));
    }

    void settings_save_switches_language_and_theme_live_without_the_tour() {
        config::Config cfg = seen();
        cfg["language"] = "pt";
        cfg["theme"] = "dark";
        Harness h(cfg);
        h.app->sidebar()->set_active("settings");
        h.app->sidebar()->set_active("settings");
        config::Settings updated = h.app->settings_panel()->settings();
        updated.language = config::Language::EN;
        updated.theme = config::Theme::LIGHT;
        updated.onboarding_seen = false;
        h.app->callbacks().save(updated);
        h.finish_saves();
        QCOMPARE(h.app->language(), std::string("en"));
        QVERIFY(h.app->palette_colors() == ui::resolve_palette("light"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#f3f4f6"));
        QCOMPARE(h.app->sidebar()->entry("history")->text(), QString("  ☰  History"));
        QCOMPARE(h.app->sidebar()->subtitle_label()->text(), QString("Hardware dashboard and AI analysis"));
        QCOMPARE(h.app->current_page(), static_cast<QWidget*>(h.app->settings_panel()));  // stays on settings
        QCOMPARE(h.rig.saved_config()["onboarding_seen"].get<bool>(), true);
        QVERIFY(h.app->settings_panel()->settings().onboarding_seen);
        QCOMPARE(h.rig.collector_counts->configures.size(), std::size_t(1));
        QCOMPARE(h.rig.ai_settings.size(), std::size_t(2));  // the client made anew from the saved settings
        h.rig.scheduler->advance(5000);
        QVERIFY(h.app->tour() == nullptr);
    }

    void the_tour_opens_once_for_a_new_user_and_dismissing_it_is_saved() {
        Harness h(config::Config{{"update_check_on_startup", false}});
        QVERIFY(h.app->tour() == nullptr);
        h.rig.scheduler->advance(500);
        QVERIFY(h.app->tour() != nullptr);
        h.app->tour()->reject();  // "Not now"
        QVERIFY(h.app->tour() == nullptr);
        h.finish_saves();
        QCOMPARE(h.rig.saved_config()["onboarding_seen"].get<bool>(), true);
    }

    void closing_stops_the_collector() {
        Harness h;
        h.app->show();
        QVERIFY(h.app->close());
        QCOMPARE(h.rig.collector_counts->stops, 1);
        QVERIFY(h.app->session().closed());
        // A snapshot arriving after the close is never rendered.
        h.rig.collector->deliver(game_snapshot(h.now(), 60, 16.7, 99));
        h.rig.scheduler->advance(1000);
        QVERIFY(!h.app->session().last_snapshot());
        h.app.reset();
        QCOMPARE(h.rig.collector_counts->stops, 1);  // not stopped twice
    }

    void a_snapshot_with_every_field_absent_is_harmless() {
        Harness h;
        const std::size_t before = h.lines.size();
        telemetry::HardwareSnapshot empty;
        h.poll(empty);
        h.poll(empty);
        QVERIFY(h.app->session().last_snapshot().has_value());
        QCOMPARE(h.lines.size(), before);
        QVERIFY(h.app->session().active_alerts().empty());
        QVERIFY(!h.app->session().is_in_game(empty));
        QCOMPARE(session::SessionController::game_name(&empty), std::string("—"));
    }

    void unusable_config_and_history_files_never_stop_the_window() {
        Harness h(config::Config::object(), [](AppRig& r) {
            test::write_file(r.locations().config_file(), "{ not json");
            test::write_file(r.locations().user_dir / "analysis_history.json", "[{\"kind\": 5}, 17");
        });
        QCOMPARE(h.app->language(), std::string("pt"));
        QCOMPARE(h.app->theme_mode(), config::Theme::DARK);
        // The one complete record before the torn tail is kept.
        QCOMPARE(h.app->session().history().items().size(), std::size_t(1));
        h.app->callbacks().tool_history("ping_test", "Ping", "avg 12 ms");
        QCOMPARE(h.app->session().history().items().size(), std::size_t(2));
    }

    void an_exception_in_a_callback_is_logged_and_the_window_lives_on() {
        std::vector<std::string> errors;
        auto previous = ui::set_ui_log_sink([&](bool error, std::string_view where, std::string_view what) {
            if (error) errors.push_back(std::string(where) + ": " + std::string(what));
        });
        Harness h;
        h.rig.save_override = [](config::Settings&) {
            throw std::filesystem::filesystem_error("disk full", std::make_error_code(std::errc::no_space_on_device));
        };
        h.app->show();
        config::Settings updated = h.app->session().settings();
        updated.language = config::Language::EN;
        h.app->callbacks().save(updated);  // must not throw
        h.finish_saves();
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY(errors[0].rfind("settings not saved: ", 0) == 0);
        QVERIFY(h.app->isVisible());
        h.poll(game_snapshot(h.now(), 60, 16.7, 97));  // the pump still runs
        QCOMPARE(h.count_prefix("CPU em temperatura elevada"), 1);
        ui::set_ui_log_sink(previous);
    }

    void rtss_at_start_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("key");
        QTest::newRow("running") << "running" << true << "";
        QTest::newRow("started") << "started" << true << "rtss_started_console";
        QTest::newRow("missing") << "missing" << false << "rtss_missing_console";
        QTest::newRow("failed, installed") << "failed" << true << "rtss_start_failed";
        QTest::newRow("failed, not installed") << "failed" << false << "rtss_missing_console";
        QTest::newRow("error counts as failed") << "!throw" << true << "rtss_start_failed";
    }
    void rtss_at_start() {
        QFETCH(QString, state);
        QFETCH(bool, installed);
        QFETCH(QString, key);
        Harness h(seen(), [&](AppRig& r) {
            r.rtss_state = state.toStdString();
            r.rtss_installed = installed;
        });
        const std::size_t before = h.lines.size();
        h.rig.scheduler->advance(199);
        QCOMPARE(h.lines.size(), before);
        h.rig.scheduler->advance(1);
        QCOMPARE(h.lines.size(), before + (key.isEmpty() ? 0 : 1));
        if (!key.isEmpty()) QCOMPARE(h.lines.back().text, h.t(key.toUtf8().constData()));
    }

    void update_check_flow_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("manifest_version");  // empty: the fetch fails
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("placeholder in lower case")
            << "https://x/your_name/latest.json"
            << "9.9.9"
            << "Esta versão ainda não tem um endereço de atualizações." << false << false;
        QTest::newRow("failure with message")
            << "https://updates.invalid/latest.json"
            << ""
            << "Não foi possível verificar atualizações. (no manifest in this test)" << true << false;
        QTest::newRow("up to date") << "https://updates.invalid/latest.json"
                                    << QString::fromStdString(velmora::version::VERSION)
                                    << "Você já está na versão mais recente." << false << false;
        QTest::newRow("newer") << "https://updates.invalid/latest.json"
                               << "0.9.0"
                               << "Nova versão 0.9.0 (beta) disponível." << false << true;
    }
    void update_check_flow() {
        QFETCH(QString, url);
        QFETCH(QString, manifest_version);
        QFETCH(QString, status);
        QFETCH(bool, error);
        QFETCH(bool, dialog);
        Harness h(
            config::Config{
                {"onboarding_seen", true}, {"update_check_on_startup", false}, {"update_check_url", url.toStdString()}},
            [&](AppRig& r) {
                if (manifest_version.isEmpty()) return;
                r.fetch = [v = manifest_version.toStdString()](const std::string&) {
                    update::LatestRelease::Fields f;
                    f.version = v;
                    f.version_public = v == "0.9.0" ? "0.9.0 (beta)" : v;
                    return update::LatestRelease(f);
                };
            });
        QSignalSpy spy(h.app.get(), &ui::VelmoraApp::updateStatus);
        h.app->callbacks().check_updates();
        if (h.rig.threads.size()) {
            QCOMPARE(h.rig.threads.name(0), std::string("update-check"));
            QVERIFY(h.app->session().update_check_busy());
            h.rig.threads.run(0);
            h.rig.scheduler->advance(1);
        }
        QVERIFY(!h.app->session().update_check_busy());
        QVERIFY(spy.size() >= 1);
        QCOMPARE(spy.last().at(0).toString(), status);
        QCOMPARE(spy.last().at(1).toBool(), error);
        QCOMPARE(h.app->update_dialog() != nullptr, dialog);
        if (dialog) {  // a second offer raises the open dialog instead of opening another
            auto* first = h.app->update_dialog();
            h.app->callbacks().check_updates();
            h.rig.threads.run(1);
            h.rig.scheduler->advance(1);
            QCOMPARE(h.app->update_dialog(), first);
        }
    }

    // A manifest refused for its signature is said out loud, also by the
    // automatic check, and offers nothing to download.
    void update_refused_for_its_signature_data() {
        QTest::addColumn<bool>("manual");
        QTest::newRow("manual") << true;
        QTest::newRow("automatic") << false;
    }
    void update_refused_for_its_signature() {
        QFETCH(bool, manual);
        Harness h(config::Config{{"onboarding_seen", true},
                                 {"update_check_on_startup", !manual},
                                 {"update_check_url", "https://updates.invalid/latest.json"}},
                  [](AppRig& r) {
                      r.fetch = [](const std::string&) -> update::LatestRelease {
                          throw update::UpdateSignatureError(update::UpdateSignatureError::Kind::INVALID,
                                                             "latest.json is not signed by the release key");
                      };
                  });
        QSignalSpy spy(h.app.get(), &ui::VelmoraApp::updateStatus);
        if (manual)
            h.app->callbacks().check_updates();
        else
            h.rig.scheduler->advance(3500);
        QCOMPARE(h.rig.threads.size(), std::size_t(1));
        h.rig.threads.run(0);
        h.rig.scheduler->advance(1);
        QCOMPARE(h.count(h.t("update_signature_refused")), 1);
        QVERIFY(h.app->update_dialog() == nullptr);
        if (manual) {
            QVERIFY(spy.size() >= 1);
            QCOMPARE(spy.last().at(0).toString(), QString::fromStdString(h.t("update_signature_refused")));
            QCOMPARE(spy.last().at(1).toBool(), true);
        }
    }

    // Where the frame probe gives FPS, the start-up tips name the probe and
    // RTSS is never looked for.
    void without_rtss_the_tips_name_the_frame_probe() {
        Harness h(seen(), [](AppRig& r) {
            r.internet = false;
            r.frames_from_rtss = false;
        });
        h.rig.scheduler->advance(1000);
        QCOMPARE(h.count(h.t("rtss_tip")), 0);
        QCOMPARE(h.count(h.t("safe_mode_tip")), 0);
        QCOMPARE(h.count(h.t("probe_install_hint")), 1);
        QCOMPARE(h.count_prefix(h.t("rtss_missing_console").substr(0, 20)), 0);
    }

    void an_installed_probe_is_not_offered_again() {
        Harness h(seen(), [](AppRig& r) {
            r.internet = false;
            r.frames_from_rtss = false;
            r.probe_installed = true;
        });
        h.rig.scheduler->advance(1000);
        QCOMPARE(h.count(h.t("probe_install_hint")), 0);
    }

    // Linux: the sidebar's switch shows or hides the in-game overlay; each
    // snapshot publishes the state, and a flip is saved and published at once.
    void the_overlay_switch_is_saved_and_published_at_once() {
        Harness h(config::Config{{"onboarding_seen", true}, {"theme", "light"}},
                  [](AppRig& r) { r.frames_from_rtss = false; });
        auto* sw = h.app->findChild<QCheckBox*>("overlaySwitch");
        QVERIFY(sw != nullptr);
        QVERIFY(sw->isChecked());
        h.poll(game_snapshot(h.now(), 60, 16.7));
        QCOMPARE(h.rig.overlay_published.size(), std::size_t(1));
        QVERIFY(h.rig.overlay_published.back().light);
        const int saves = h.rig.saves;
        sw->setChecked(false);
        h.finish_saves();
        QCOMPARE(h.rig.saves, saves + 1);
        QCOMPARE(h.rig.saved_config().value("overlay_visible", true), false);
        QCOMPARE(h.rig.overlay_published.size(), std::size_t(2));
        QCOMPARE(h.rig.overlay_published.back().visible, std::optional<bool>(false));
        // With RTSS (Windows) there is no probe to show anything: no switch.
        Harness w;
        QVERIFY(w.app->findChild<QCheckBox*>("overlaySwitch") == nullptr);
    }

    // The tray's entry and the sidebar's switch are two views of one state:
    // a click on either moves the other, saves and publishes.
    void the_tray_and_the_sidebar_share_the_overlay_state() {
        Harness h(seen(), [](AppRig& r) {
            r.frames_from_rtss = false;
            r.tray = true;
        });
        auto* sw = h.app->findChild<QCheckBox*>("overlaySwitch");
        QVERIFY(sw && h.app->desktop()->tray());
        QAction* entry = h.app->desktop()->tray()->overlay_action();
        QVERIFY(entry && entry->isCheckable() && entry->isChecked());
        QCOMPARE(entry->text(), QString::fromStdString(h.t("overlay_switch")));
        h.poll(game_snapshot(h.now(), 60, 16.7));
        entry->trigger();
        h.finish_saves();
        QVERIFY(!sw->isChecked());
        QCOMPARE(h.rig.saved_config().value("overlay_visible", true), false);
        QCOMPARE(h.rig.overlay_published.back().visible, std::optional<bool>(false));
        sw->setChecked(true);
        h.finish_saves();
        QVERIFY(entry->isChecked());
        QCOMPARE(h.rig.saved_config().value("overlay_visible", false), true);
        QCOMPARE(h.rig.overlay_published.back().visible, std::optional<bool>(true));
        // A settings save hands back the table it holds: both views follow it.
        h.app->settings_panel()->amend_settings([](config::Settings& s) { s.overlay_visible = false; });
        QTest::mouseClick(h.app->settings_panel()->findChild<QPushButton*>("save"), Qt::LeftButton);
        h.finish_saves();
        QVERIFY(!sw->isChecked());
        QVERIFY(!entry->isChecked());
    }

    // Each game's overlay and limiter, from the settings page through the
    // page's own save: a plain executable name is added, a path is refused
    // beside the field, an untouched entry keeps what it held.
    void per_game_overlay_switches_are_saved_from_the_settings_page() {
        config::Config cfg = seen();
        cfg["overlay_games"] = {{"vkcube", {{"overlay", false}, {"corner", "top-right"}, {"fps_limit", 59.94}}}};
        Harness h(cfg, [](AppRig& r) { r.frames_from_rtss = false; });
        auto* card = h.app->settings_panel()->overlay_card();
        QVERIFY(card && !card->isHidden());
        QCOMPARE(card->games(), (std::vector<std::string>{"vkcube"}));
        auto* name = card->findChild<QLineEdit*>("overlay_game_name");
        auto* add = card->findChild<QPushButton*>("overlay_game_add");
        for (const char* bad : {"/usr/games/supertux2", "..", "games\\doom.exe"}) {
            name->setText(QString::fromUtf8(bad));
            QTest::mouseClick(add, Qt::LeftButton);
            QCOMPARE(card->error(), h.t("overlay_game_bad"));
        }
        name->setText("vkcube");
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(card->error(), h.t("overlay_game_taken"));
        name->setText("  eldenring.exe ");
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(card->error(), std::string());
        QCOMPARE(card->games(), (std::vector<std::string>{"vkcube", "eldenring.exe"}));
        QList<QWidget*> rows = card->findChildren<QWidget*>("overlay_game_row");
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[1]->findChild<QCheckBox*>("overlay_game_overlay")->isChecked());
        rows[1]->findChild<QSpinBox*>("overlay_game_fps")->setValue(60);
        QTest::mouseClick(h.app->settings_panel()->findChild<QPushButton*>("save"), Qt::LeftButton);
        h.finish_saves();
        const config::Config games = h.rig.saved_config()["overlay_games"];
        QCOMPARE(games, (config::Config{{"vkcube", {{"overlay", false}, {"corner", "top-right"}, {"fps_limit", 59.94}}},
                                        {"eldenring.exe", {{"overlay", true}, {"fps_limit", 60}}}}));
        QCOMPARE(config::to_config(h.app->session().settings())["overlay_games"],
                 games);  // what the next publish hands the probe
        // Removed, saved: gone.
        rows = card->findChildren<QWidget*>("overlay_game_row");  // the save loaded the card again
        QCOMPARE(rows.size(), 2);
        QTest::mouseClick(rows[0]->findChild<QPushButton*>("overlay_game_remove"), Qt::LeftButton);
        QTest::mouseClick(h.app->settings_panel()->findChild<QPushButton*>("save"), Qt::LeftButton);
        h.finish_saves();
        QVERIFY(!h.rig.saved_config()["overlay_games"].contains("vkcube"));
        // Where no probe draws (Windows, RTSS), the card is not offered.
        Harness w;
        QVERIFY(w.app->settings_panel()->overlay_card()->isHidden());
    }

    void automatic_update_check_is_silent_and_scheduled() {
        Harness h(config::Config{{"onboarding_seen", true}, {"update_check_url", "https://updates.invalid/l.json"}});
        QSignalSpy spy(h.app.get(), &ui::VelmoraApp::updateStatus);
        h.rig.scheduler->advance(3499);
        QCOMPARE(h.rig.threads.size(), std::size_t(0));
        h.rig.scheduler->advance(1);
        QCOMPARE(h.rig.threads.size(), std::size_t(1));
        h.rig.threads.run(0);  // fails: no manifest
        h.rig.scheduler->advance(1);
        QCOMPARE(spy.size(), 0);
    }

    void administrator_request() {
        Harness h;
        h.rig.admin = true;
        h.app->callbacks().request_admin();
        QCOMPARE(h.lines.back().text, h.t("already_admin"));
        QCOMPARE(h.rig.admin_requests, 0);
        h.rig.admin = false;
        const int saves = h.rig.saves;
        h.app->callbacks().request_admin();
        h.finish_saves();
        QCOMPARE(h.rig.saves, saves + 1);
        QCOMPARE(h.rig.admin_requests, 1);
        QCOMPARE(h.lines.back().text, h.t("admin_cancelled"));
        QCOMPARE(h.lines.back().level, std::string("warning"));
        // The settings cannot be saved first: the request stops and says why,
        // in the console and under the button.
        h.rig.save_override = [](config::Settings&) {
            throw std::filesystem::filesystem_error("cannot save settings",
                                                    std::make_error_code(std::errc::read_only_file_system));
        };
        h.app->callbacks().request_admin();
        h.finish_saves();
        QCOMPARE(h.rig.admin_requests, 1);
        QVERIFY(h.lines.back().text.rfind(h.t("settings_save_failed") + ": ", 0) == 0);
        QVERIFY(h.lines.back().text.find("cannot save settings") != std::string::npos);
        QCOMPARE(h.lines.back().level, std::string("critical"));
        auto* under = h.app->settings_panel()->findChild<QLabel*>("admin_status");
        QCOMPARE(under->text().toStdString(), h.lines.back().text);
    }

    void administrator_request_where_no_elevation_exists() {
        Harness h(seen(), [](AppRig& r) { r.elevation_exists = false; });
        h.rig.admin = true;  // even as root: nothing to elevate, and no UAC
        h.app->callbacks().request_admin();
        QCOMPARE(h.rig.admin_requests, 0);
        QCOMPARE(h.rig.threads.size(), std::size_t(0));  // nothing saved for a relaunch
        QCOMPARE(h.lines.back().text, h.t("admin_not_needed"));
        for (const char* lang : {"pt", "en"}) {
            QVERIFY(i18n::t(lang, "admin_not_needed").find("UAC") == std::string::npos);
            QVERIFY(i18n::t(lang, "run_as_root").find("UAC") == std::string::npos);
            QVERIFY(i18n::t(lang, "settings_safe_desc_linux").find("UAC") == std::string::npos);
        }
    }

    void navigation_shows_one_page_or_the_dashboard_pair() {
        Harness h;
        h.app->show();
        h.app->sidebar()->set_active("history");
        QCOMPARE(h.app->current_page(), static_cast<QWidget*>(h.app->history_panel()));
        QVERIFY(!h.app->metrics_panel()->isVisible());
        QVERIFY(h.app->history_panel()->isVisible());
        h.app->sidebar()->set_active("no-such-page");
        QVERIFY(h.app->metrics_panel()->isVisible());
        QVERIFY(!h.app->history_panel()->isVisible());
    }

    void sensors_page_costs_nothing_while_hidden() {
        Harness h;
        h.app->show();
        telemetry::HardwareSnapshot s;
        s.cpu_temp_c = 61.0;
        h.poll(s);  // hidden: the page sees nothing
        QVERIFY(h.app->sensors_panel()->statistics().rows().empty());
        h.app->sidebar()->set_active("sensors");
        QCOMPARE(h.app->current_page(), static_cast<QWidget*>(h.app->sensors_panel()));
        QCOMPARE(h.rig.collector_counts->listings.back(), true);  // the tree inputs are asked for now
        h.poll(s);
        QCOMPARE(h.app->sensors_panel()->statistics().rows().size(), std::size_t(1));
        h.app->sidebar()->set_active("dashboard");
        QCOMPARE(h.rig.collector_counts->listings.back(), false);
        s.cpu_temp_c = 99.0;
        h.poll(s);
        QCOMPARE(*h.app->sensors_panel()->statistics().rows()[0].max, 61.0);
    }
};

QTEST_MAIN(VelmoraAppTest)
#include "velmora_app_test.moc"
