// What the window tells the user is what happened: saves that fail, keys that
// wait on the keyring or belong to another provider, damaged files, and the
// one deadline for closing. Each case goes through the real window and its
// pages, with the real configuration store on a temporary folder.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <future>

#include "ai/history.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "support/ui_fakes.hpp"
#include "ui/app/velmora_app.hpp"
#include "ui/pages/history_panel.hpp"
#include "ui/pages/settings_panel.hpp"
#include "ui/pages/system_info_panel.hpp"
#include "ui/pages/tools_panel.hpp"
#include "ui/ui_log.hpp"
#include "ui/widgets/ring_gauge.hpp"
#include "ui/widgets/sidebar.hpp"

using namespace velmora;
using AppRig = velmora::test::WindowRig;
namespace fs = std::filesystem;

namespace {

// What of the shown page reaches past the window's right edge or can scroll
// sideways; empty when everything fits the width.
QString sideways_overflow(QWidget* window) {
    QStringList out;
    for (auto* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window) continue;
        const int right = w->mapTo(window, QPoint(w->width(), 0)).x();
        if (right > window->width())
            out << QString("%1 (%2) ends at %3").arg(w->objectName(), w->metaObject()->className()).arg(right);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            if (area->horizontalScrollBar()->isVisible() || area->horizontalScrollBar()->maximum() > 0)
                out << QString("%1 scrolls sideways by %2 px")
                           .arg(area->objectName())
                           .arg(area->horizontalScrollBar()->maximum());
    }
    return out.join("; ");
}

config::Config returning_user() {
    return config::Config{{"onboarding_seen", true}, {"update_check_on_startup", false}, {"language", "en"}};
}

struct Window {
    AppRig rig;
    std::unique_ptr<ui::VelmoraApp> app;
    std::vector<std::string> errors;  // error lines of the window's log
    ui::UiLogSink previous;

    explicit Window(std::function<void(AppRig&)> prepare = {}, std::function<void(ui::AppServices&)> tune = {}) {
        previous = ui::set_ui_log_sink([this](bool error, std::string_view where, std::string_view what) {
            if (error) errors.push_back(std::string(where) + ": " + std::string(what));
        });
        if (prepare) prepare(rig);
        ui::AppServices services = rig.services();
        if (tune) tune(services);
        app = std::make_unique<ui::VelmoraApp>(std::move(services));
        app->show();
    }
    ~Window() {
        app.reset();
        ui::set_ui_log_sink(previous);
    }
    ui::SettingsPanel* settings() const { return app->settings_panel(); }
    template <class T>
    T* in_settings(const char* name) const {
        return settings()->findChild<T*>(name);
    }
    void click_save() const { QTest::mouseClick(in_settings<QPushButton>("save"), Qt::LeftButton); }
    std::string feedback() const { return in_settings<QLabel>("feedback")->text().toStdString(); }
    void finish_saves() {
        rig.threads.run_all();
        rig.scheduler->advance(0);
    }
    int console_count(const std::string& text) const {
        int n = 0;
        for (const auto& [line, level] : rig.console) n += line == text;
        return n;
    }
    std::string t(const char* key) const { return i18n::t(app->language(), key); }
};

}  // namespace

class WindowTruthTest : public QObject {
    Q_OBJECT
private slots:
    void a_failed_save_says_so_and_keeps_the_settings_in_use() {
        Window w([](AppRig& r) {
            r.write_config(returning_user());
            // The store's temporary file cannot be made (a folder is in its
            // place): the real save fails, also for root, who ignores modes.
            fs::create_directories(r.locations().temp_file() / "occupied");
        });
        const std::string on_disk = test::read_text(w.rig.locations().config_file());
        w.app->sidebar()->set_active("settings");
        w.in_settings<QComboBox>("theme")->setCurrentText("light");
        w.in_settings<QComboBox>("language")->setCurrentText("pt");
        w.click_save();
        w.finish_saves();

        const std::string failed = i18n::t("en", "settings_save_failed");
        QVERIFY2(w.feedback().rfind(failed + ": ", 0) == 0, w.feedback().c_str());
        QCOMPARE(w.in_settings<QLabel>("feedback")->property("colour").toString().toStdString(),
                 ui::resolve_palette("dark").critical);
        QVERIFY(w.in_settings<QPushButton>("save")->isEnabled());
        // The save status sits in the Save row, beside the button.
        QCOMPARE(w.in_settings<QLabel>("feedback")->parentWidget(), w.in_settings<QPushButton>("save")->parentWidget());
        // Nothing changed: memory, window, file.
        QCOMPARE(w.app->theme_mode(), config::Theme::DARK);
        QCOMPARE(w.app->language(), std::string("en"));
        QCOMPARE(w.app->session().settings().theme, config::Theme::DARK);
        QCOMPARE(test::read_text(w.rig.locations().config_file()), on_disk);
        QCOMPARE(w.errors.size(), std::size_t(1));
        QVERIFY(w.errors[0].rfind("settings not saved: ", 0) == 0);
    }

    void a_key_save_waits_for_the_keyring_off_the_ui_thread() {
        Window w([](AppRig& r) { r.write_config(returning_user()); });
        w.app->sidebar()->set_active("settings");
        w.in_settings<QLineEdit>("api_key")->setText("AIza-typed-key-123456");
        w.click_save();
        // The save (and its keyring prompt) runs on its own thread; until it
        // ends the page says what it waits for and the window goes on.
        QCOMPARE(w.rig.threads.size(), std::size_t(1));
        QCOMPARE(w.rig.threads.name(0), std::string("settings-save"));
        QCOMPARE(w.rig.saves, 0);
        QCOMPARE(w.feedback(), i18n::t("en", "settings_waiting_keyring"));
        QCOMPARE(i18n::t("pt", "settings_waiting_keyring"), std::string("aguardando o chaveiro…"));
        QVERIFY(!w.in_settings<QPushButton>("save")->isEnabled());
        w.app->sidebar()->set_active("dashboard");
        w.rig.collector->deliver(test::game_snapshot(w.rig.clock.wall(), 60, 16.7, 97));
        w.rig.scheduler->advance(200);
        QVERIFY(w.app->session().last_snapshot().has_value());
        w.app->sidebar()->set_active("settings");

        w.finish_saves();
        QCOMPARE(w.rig.saves, 1);
        QCOMPARE(w.feedback(), i18n::t("en", "saved"));
        QVERIFY(w.in_settings<QPushButton>("save")->isEnabled());
        QCOMPARE(w.app->session().settings().ai.api_key, std::string("AIza-typed-key-123456"));
    }

    void a_cancelled_keyring_prompt_ends_with_the_session_only_note() {
        // The keyring's prompt was cancelled: the store keeps the key for this
        // session only, and the window says so once the save has ended.
        bool session_only = false;
        Window w([](AppRig& r) { r.write_config(returning_user()); },
                 [&](ui::AppServices& s) { s.keys_session_only = [&] { return session_only; }; });
        w.rig.save_override = [&](config::Settings&) { session_only = true; };
        w.app->sidebar()->set_active("settings");
        w.in_settings<QLineEdit>("api_key")->setText("AIza-typed-key-123456");
        w.click_save();
        QCOMPARE(w.console_count(i18n::t("en", "keys_session_only")), 0);
        w.finish_saves();
        QCOMPARE(w.console_count(i18n::t("en", "keys_session_only")), 1);
        QCOMPARE(w.feedback(), i18n::t("en", "saved"));
    }

    void a_stored_key_stays_with_its_own_provider() {
        // Only a Gemini key is stored, and the provider is DeepSeek.
        config::Config cfg = returning_user();
        cfg["ai_provider"] = "deepseek";
        cfg["gemini_api_key"] = "AIza-gemini-only-key";
        Window w([&](AppRig& r) { r.write_config(cfg); });
        QCOMPARE(w.in_settings<QLineEdit>("api_key")->text(), QString());
        QCOMPARE(w.rig.ai_settings.front().api_key, std::string());
        QTest::qWait(500);  // no start-up check with Gemini's key (it would come at 400 ms)
        QCOMPARE(w.settings()->validation_seq(), std::uint64_t(0));

        w.click_save();
        w.finish_saves();
        const config::Config saved = config::to_config(w.app->session().settings());
        QCOMPARE(saved.value("ai_api_key", std::string("?")), std::string());
        QCOMPARE(saved.value("gemini_api_key", std::string()), std::string("AIza-gemini-only-key"));
        // Back on Gemini, its own key is there.
        w.in_settings<QComboBox>("provider")->setCurrentText(QString::fromStdString(ai::label_from_id("gemini")));
        QCOMPARE(w.in_settings<QLineEdit>("api_key")->text(), QString("AIza-gemini-only-key"));
    }

    void damaged_files_are_said_once_and_history_is_recovered() {
        std::vector<ai::AnalysisRecord> records;
        for (int i = 0; i < 4; ++i)
            records.push_back(
                ai::AnalysisRecord::create("cs2.exe", "chat", "Local analysis", "answer number " + std::to_string(i)));
        const std::string whole = ai::AnalysisHistory::render(records);
        // The write stopped inside the last record.
        const std::string torn = whole.substr(0, whole.find("answer number 3") + 6);
        Window w(
            [&](AppRig& r) {
                test::write_file(r.locations().config_file(), "{\"language\": \"en\", \"theme\": ");
                test::write_file(r.locations().user_dir / "analysis_history.json", torn);
            },
            [](ui::AppServices& s) {
                s.data_folder_problem = [] { return std::optional<std::string>("Read-only file system"); };
            });
        const std::string config_line = i18n::t("pt", "config_unreadable");
        QCOMPARE(w.console_count(config_line), 1);
        QCOMPARE(i18n::t("en", "config_unreadable"),
                 std::string("settings could not be read; defaults are in use; your file was kept as config.json.bad"));
        QCOMPARE(test::read_text(w.rig.locations().bad_copy()), std::string("{\"language\": \"en\", \"theme\": "));
        QCOMPARE(w.app->session().history().items().size(), std::size_t(3));
        QCOMPARE(w.app->session().history().items()[2].text, std::string("answer number 2"));
        QCOMPARE(w.console_count(common::substitute(i18n::t("pt", "history_damaged"), {{"n", "3"}})), 1);
        QCOMPARE(w.console_count(i18n::t("pt", "data_folder_unwritable") + ": Read-only file system"), 1);
    }

    void the_data_folder_check_writes_for_real() {
        test::TempDir dir;
        QVERIFY(!ui::folder_write_problem(dir / "fresh" / "velmora"));
        test::write_file(dir / "a-file", "x");
        QVERIFY(ui::folder_write_problem(dir / "a-file" / "velmora").has_value());
    }

    void qt_dialogs_speak_the_window_language_and_switch_live() {
        config::Config cfg = returning_user();
        cfg["language"] = "pt";
        Window w([&](AppRig& r) { r.write_config(cfg); });
        auto yes_text = [] {
            QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::Cancel);
            return box.button(QDialogButtonBox::Yes)->text() + "|" + box.button(QDialogButtonBox::Cancel)->text();
        };
        QCOMPARE(yes_text(), QString("&Sim|Cancelar"));
        w.app->sidebar()->set_active("settings");
        w.in_settings<QComboBox>("language")->setCurrentText("en");
        w.click_save();
        w.finish_saves();
        QCOMPARE(w.app->language(), std::string("en"));
        QCOMPARE(yes_text(), QString("&Yes|Cancel"));
    }

    void custom_ping_hosts_are_kept_in_the_settings() {
        Window w([](AppRig& r) {
            config::Config cfg = returning_user();
            cfg["ping_custom_hosts"] = {"eu.game.example"};
            r.write_config(cfg);
        });
        QCOMPARE(w.app->tools_panel()->custom_hosts(), (std::vector<std::string>{"eu.game.example"}));
        w.app->tools_panel()->findChild<QLineEdit*>("custom_host")->setText("192.0.2.9");
        QVERIFY(w.app->tools_panel()->add_custom_host());
        w.finish_saves();
        const auto saved = w.rig.saved_config().at("ping_custom_hosts");
        QCOMPARE(saved.size(), std::size_t(2));
        QCOMPARE(saved[1].get<std::string>(), std::string("192.0.2.9"));
    }

    void the_system_theme_follows_a_desktop_that_changes() {
        bool desktop_dark = true;
        ui::set_desktop_dark_reader([&] { return desktop_dark; });
        config::Config cfg = returning_user();
        cfg["theme"] = "system";
        Window w([&](AppRig& r) { r.write_config(cfg); });
        QVERIFY(w.app->palette_colors() == ui::resolve_palette("dark"));
        desktop_dark = false;  // the user switched the desktop to a light theme
        QEvent change(QEvent::ThemeChange);
        QApplication::sendEvent(w.app.get(), &change);
        QVERIFY(w.app->palette_colors() == ui::resolve_palette("light"));
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 QColor(QString::fromStdString(ui::resolve_palette("light").bg)));
        ui::set_desktop_dark_reader({});
    }

    void every_control_is_reached_with_tab_and_named() {
        Window w([](AppRig& r) { r.write_config(returning_user()); });
        QStringList faults;
        for (const char* page : {"dashboard", "history", "tools", "system", "settings", "about"}) {
            w.app->sidebar()->set_active(page);
            w.rig.threads.run_all();  // the system page's inventory read, from the window's launcher
            QCoreApplication::processEvents();
            for (QWidget* c : w.app->findChildren<QWidget*>()) {
                const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                                     qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSlider*>(c);
                if (!control || !c->isVisible() || qobject_cast<QScrollBar*>(c)) continue;
                const QString id = QString("%1/%2 %3").arg(page, c->metaObject()->className(), c->objectName());
                if (!(c->focusPolicy() & Qt::TabFocus)) faults << id + ": not reached with Tab";
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
                if (!a || a->text(QAccessible::Name).trimmed().isEmpty()) faults << id + ": no accessible name";
            }
        }
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    void closing_waits_at_most_one_deadline_for_all_pages() {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        Window w([](AppRig& r) { r.write_config(returning_user()); });
        ui::ToolsEnvironment env;
        env.ping.pinger = [released](const std::string&, double, int) {
            released.wait();  // a ping that hangs and ignores cancelling
            return network::PingReply{};
        };
        env.ping.sleep = [](double) {};
        w.app->tools_panel()->set_environment(env);
        w.app->system_panel()->set_reader([released](bool) {
            released.wait();
            return reports::SystemInventory{};
        });
        w.app->tools_panel()->start_ping_test();
        w.app->system_panel()->refresh(true);
        QTRY_VERIFY(w.app->tools_panel()->busy());
        const auto start = std::chrono::steady_clock::now();
        w.app.reset();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        release.set_value();
        QTest::qWait(50);  // the abandoned workers end on their own        // One 2 s deadline for both pages (they
                           // used to wait 5 s and 3 s in turn).
        QVERIFY2(waited < 3.5, std::to_string(waited).c_str());
    }

    void no_page_scrolls_sideways_at_the_window_minimum_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("page");
        for (const char* lang : {"pt", "en"})
            for (const char* page :
                 {"dashboard", "console", "history", "tools", "system", "sensors", "sessions", "settings", "about"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(lang, page))) << lang << page;
    }
    void no_page_scrolls_sideways_at_the_window_minimum() {
        QFETCH(QString, lang);
        QFETCH(QString, page);
        Window w([&](AppRig& r) {
            config::Config c = returning_user();
            c["language"] = lang.toStdString();
            r.write_config(c);
        });
        // The size the window asks of a screen that has room for it (the
        // offscreen screen is smaller, which would shrink it further).
        w.app->resize(1000, 640);
        w.app->sidebar()->set_active(page.toStdString());
        QCoreApplication::processEvents();
        QCOMPARE(w.app->size(), QSize(1000, 640));
        const QString overflow = sideways_overflow(w.app.get());
        QVERIFY2(overflow.isEmpty(), qPrintable(overflow));
    }

    void every_gauge_is_inside_a_window_960_px_wide() {
        // A 1920 × 1080 screen at scale 2 gives the window 960 logical px.
        for (const char* lang : {"pt", "en"}) {
            Window w([&](AppRig& r) {
                config::Config c = returning_user();
                c["language"] = lang;
                r.write_config(c);
            });
            w.app->setMinimumSize(0, 0);
            w.app->resize(960, 540);
            w.app->sidebar()->set_active("dashboard");
            QCoreApplication::processEvents();
            QCOMPARE(w.app->width(), 960);
            auto* scroll = w.app->findChild<QScrollArea*>("MetricsScroll");
            QVERIFY(scroll);
            int gauges = 0;
            for (auto* gauge : scroll->widget()->findChildren<ui::RingGauge*>()) {
                if (!gauge->isVisible()) continue;
                ++gauges;
                const QRect in_view(gauge->mapTo(scroll->viewport(), QPoint(0, 0)), gauge->size());
                QVERIFY2(in_view.left() >= 0 && in_view.right() < scroll->viewport()->width(),
                         qPrintable(QString("%1: %2 from %3 to %4 of %5")
                                        .arg(lang, gauge->title_label()->text())
                                        .arg(in_view.left())
                                        .arg(in_view.right())
                                        .arg(scroll->viewport()->width())));
                QVERIFY(scroll->viewport()->mapTo(w.app.get(), QPoint(scroll->viewport()->width(), 0)).x() <=
                        w.app->width());
            }
            QVERIFY(gauges >= 8);
            const QString overflow = sideways_overflow(w.app.get());
            QVERIFY2(overflow.isEmpty(), qPrintable(overflow));
        }
    }
};

QTEST_MAIN(WindowTruthTest)
#include "window_truth_test.moc"
