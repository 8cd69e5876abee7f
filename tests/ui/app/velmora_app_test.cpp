// The controller's decisions, driven through a fake collector, a fake AI
// client, held worker threads and a scheduler whose time moves by hand.
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "i18n/strings.hpp"
#include "support/ui_fakes.hpp"
#include "ui/app/velmora_app.hpp"
#include "update/checker.hpp"
#include "ui/pages/ai_console.hpp"
#include "ui/pages/history_panel.hpp"
#include "ui/pages/metrics_panel.hpp"
#include "ui/pages/settings_panel.hpp"
#include "ui/ui_log.hpp"
#include "ui/widgets/sidebar.hpp"

using namespace velmora;
using velmora::test::game_snapshot;
using velmora::test::WindowRig;

namespace {

struct Line {
    std::string text, level, tip;
};

// A returning user: the tour was seen, no update check at start.
config::Config seen() { return config::Config{{"onboarding_seen", true}, {"update_check_on_startup", false}}; }

// The window under test and every console line it wrote.
struct Harness {
    WindowRig rig;
    std::unique_ptr<ui::VelmoraApp> app;
    std::vector<Line> lines;

    explicit Harness(const config::Config& cfg = seen(), std::function<void(WindowRig&)> tune = {}) {
        rig.write_config(cfg);
        if (tune) tune(rig);
        app = std::make_unique<ui::VelmoraApp>(rig.app_services());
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
    double now() const { return rig.clock.wall(); }
    int count_prefix(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : lines) n += l.text.rfind(prefix, 0) == 0;
        return n;
    }
    std::string t(const char* key) const { return i18n::t(app->language(), key); }
};

}  // namespace

// The window's own part: wiring and rendering. The decisions behind it are
// tested without Qt in tests/session/controller_test.cpp.
class VelmoraAppTest : public QObject {
    Q_OBJECT
private slots:
    void construction_builds_the_window_and_starts_the_session() {
        Harness h(seen(), [](WindowRig& r) { r.internet = false; });
        QCOMPARE(h.rig.collector_counts->starts, 1);
        QCOMPARE(h.app->windowTitle(), QString("Velmora"));
        QCOMPARE(h.app->size(), QSize(1280, 760));
        QCOMPARE(h.app->minimumSize(), QSize(1000, 640));
        QCOMPARE(h.lines.size(), std::size_t(3));
        QCOMPARE(h.lines[0].text, h.t("ai_using_local_offline"));
        QCOMPARE(h.app->current_page(), static_cast<QWidget*>(h.app->metrics_panel()));
    }

    void an_answer_reaches_the_console_and_the_input_waits_meanwhile() {
        Harness h;
        h.rig.ai->answers = {{"GPU bound.", "Gemini"}};
        auto* send = h.app->ai_console()->findChild<QPushButton*>("AiSendButton");
        QVERIFY(send);
        QVERIFY(send->isEnabled());
        h.app->callbacks().chat("why?");
        QVERIFY(!send->isEnabled());
        h.rig.threads.run(0);
        h.rig.scheduler->advance(100);
        QVERIFY(send->isEnabled());
        QCOMPARE(h.lines.back().text, std::string("[Gemini] GPU bound."));
    }

    void settings_save_switches_language_and_theme_live_without_the_tour() {
        config::Config cfg = seen();
        cfg["language"] = "pt";
        cfg["theme"] = "dark";
        Harness h(cfg);
        h.app->callbacks().navigate("settings");
        h.app->sidebar()->set_active("settings");
        config::Settings updated = h.app->settings_panel()->settings();
        updated.language = config::Language::EN;
        updated.theme = config::Theme::LIGHT;
        updated.onboarding_seen = false;
        h.app->callbacks().save(updated);
        QCOMPARE(h.app->language(), std::string("en"));
        QVERIFY(h.app->palette_colors() == ui::resolve_palette("light"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#f3f4f6"));
        QCOMPARE(h.app->sidebar()->entry("history")->text(), QString("  ☰  History"));
        QCOMPARE(h.app->sidebar()->subtitle_label()->text(), QString("Hardware dashboard and AI analysis"));
        QCOMPARE(h.app->current_page(), static_cast<QWidget*>(h.app->settings_panel()));  // stays on settings
        QCOMPARE(h.rig.saved_config()["onboarding_seen"].get<bool>(), true);
        QVERIFY(h.app->settings_panel()->settings().onboarding_seen);
        h.rig.scheduler->advance(5000);
        QVERIFY(h.app->tour() == nullptr);
    }

    void the_tour_opens_once_for_a_new_user_and_dismissing_it_is_saved() {
        Harness h(config::Config{{"update_check_on_startup", false}});
        QVERIFY(h.app->tour() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(h.app->tour() != nullptr, 5000);
        h.app->tour()->reject();  // "Not now"
        QVERIFY(h.app->tour() == nullptr);
        QCOMPARE(h.rig.saved_config()["onboarding_seen"].get<bool>(), true);
        QVERIFY(h.app->settings_panel()->settings().onboarding_seen);
    }

    void closing_stops_the_collector() {
        Harness h;
        h.app->show();
        QVERIFY(h.app->close());
        QCOMPARE(h.rig.collector_counts->stops, 1);
        QVERIFY(h.app->session().closed());
        h.rig.collector->deliver(game_snapshot(h.now(), 60, 16.7, 99));
        h.rig.scheduler->advance(1000);
        QVERIFY(!h.app->session().last_snapshot());
        h.app.reset();
        QCOMPARE(h.rig.collector_counts->stops, 1);  // not stopped twice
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
        QCOMPARE(errors.size(), std::size_t(1));
        QVERIFY(errors[0].rfind("settings save: ", 0) == 0);
        QVERIFY(h.app->isVisible());
        h.poll(game_snapshot(h.now(), 60, 16.7, 97));  // the pump still runs
        QCOMPARE(h.count_prefix("CPU em temperatura elevada"), 1);
        ui::set_ui_log_sink(previous);
    }

    void a_second_offer_raises_the_open_update_dialog() {
        Harness h(config::Config{{"onboarding_seen", true}, {"update_check_on_startup", false},
                                 {"update_check_url", "https://updates.invalid/latest.json"}},
                  [](WindowRig& r) {
                      r.fetch = [](const std::string&) {
                          update::LatestRelease::Fields f;
                          f.version = "0.9.0";
                          f.version_public = "0.9.0 (beta)";
                          return update::LatestRelease(f);
                      };
                  });
        QSignalSpy spy(h.app.get(), &ui::VelmoraApp::updateStatus);
        h.app->callbacks().check_updates();
        h.rig.threads.run(0);
        h.rig.scheduler->advance(1);
        QCOMPARE(spy.last().at(0).toString(), QString("Nova versão 0.9.0 (beta) disponível."));
        auto* first = h.app->update_dialog();
        QVERIFY(first != nullptr);
        h.app->callbacks().check_updates();
        h.rig.threads.run(1);
        h.rig.scheduler->advance(1);
        QCOMPARE(h.app->update_dialog(), first);
    }

    void navigation_shows_one_page_or_the_dashboard_pair() {
        Harness h;
        h.app->show();
        h.app->callbacks().navigate("history");
        QCOMPARE(h.app->current_page(), static_cast<QWidget*>(h.app->history_panel()));
        QVERIFY(!h.app->metrics_panel()->isVisible());
        QVERIFY(h.app->history_panel()->isVisible());
        h.app->callbacks().navigate("no-such-page");
        QVERIFY(h.app->metrics_panel()->isVisible());
        QVERIFY(!h.app->history_panel()->isVisible());
    }
};

QTEST_MAIN(VelmoraAppTest)
#include "velmora_app_test.moc"
