// The settings page: the debounced key check and its sequence numbers, the
// provider rules, the saved table, refused input and the key-storage line.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "ai/providers.hpp"
#include "common/log.hpp"
#include "i18n/strings.hpp"
#include "platform/http_test_server.hpp"
#include "support/test_support.hpp"
#include "ui/pages/settings_panel.hpp"

using namespace velmora;
using namespace velmora::ui;

namespace {

// Delayed calls that run only when the test says so.
class ManualScheduler final : public UiScheduler {
public:
    struct Call {
        int delay_ms;
        std::function<void()> fn;
    };
    Id schedule(int delay_ms, std::function<void()> fn) override {
        calls[next] = {delay_ms, std::move(fn)};
        return next++;
    }
    void cancel(Id id) override { calls.erase(id); }
    std::vector<int> delays() const {
        std::vector<int> out;
        for (const auto& [id, c] : calls) out.push_back(c.delay_ms);
        return out;
    }
    // Runs every call that is due now, in order.
    void run_all() {
        auto due = std::move(calls);
        calls.clear();
        for (auto& [id, c] : due) c.fn();
    }
    std::map<Id, Call> calls;
    Id next = 1;
};

// Key checks that answer only when the test says so.
struct FakeChecks {
    std::vector<KeyCheckRequest> requests;
    std::vector<KeyCheckDone> answers;
    KeyCheckLauncher launcher() {
        return [this](KeyCheckRequest r, KeyCheckDone done) {
            requests.push_back(std::move(r));
            answers.push_back(std::move(done));
        };
    }
};

config::Config base_config() {
    config::Config c = config::Config::object();
    c["theme"] = "dark";
    c["language"] = "en";
    c["ai_provider"] = "gemini";
    c["ai_model"] = "";
    c["ai_api_key"] = "";
    c["gemini_api_key"] = "";
    c["ai_base_url"] = "";
    c["presentmon_enabled"] = false;
    c["lhm_kernel"] = false;
    return c;
}

struct Page {
    ManualScheduler scheduler;
    FakeChecks checks;
    std::vector<config::Config> saved;
    std::vector<std::string> opened;
    config::KeyStorage storage = config::KeyStorage::NONE;
    platform::SecretStore store = platform::SecretStore::SECRET_SERVICE;
    std::unique_ptr<SettingsPanel> panel;
    std::function<void()> after_save;

    explicit Page(config::Config cfg = base_config(), KeyCheckLauncher launcher = {}) {
        SettingsSeams seams;
        seams.scheduler = &scheduler;
        seams.check_key = launcher ? std::move(launcher) : checks.launcher();
        seams.key_storage = [this] { return storage; };
        seams.secret_store = [this] { return store; };
        seams.open_url = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        std::string lang = cfg.value("language", std::string("pt"));
        panel = std::make_unique<SettingsPanel>(
            nullptr, resolve_palette("dark"), lang, config::settings_from(cfg),
            [this](const config::Settings& t) {
                saved.push_back(config::to_config(t));  // the map the store writes
                if (after_save) after_save();
            },
            nullptr, nullptr, nullptr, std::move(seams));
    }
    template <class T>
    T* find(const char* name) const {
        return panel->findChild<T*>(name);
    }
    QLineEdit* key() const { return find<QLineEdit>("api_key"); }
    QLineEdit* base() const { return find<QLineEdit>("base_url"); }
    QComboBox* provider() const { return find<QComboBox>("provider"); }
    QComboBox* model() const { return find<QComboBox>("model"); }
    QLabel* status() const { return find<QLabel>("key_status"); }
    std::string status_text() const { return status()->text().toStdString(); }
    std::string status_colour() const { return status()->property("colour").toString().toStdString(); }
    std::string feedback() const { return find<QLabel>("feedback")->text().toStdString(); }
    void click(const char* name) const { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void pick_provider(const std::string& id) const {
        provider()->setCurrentText(QString::fromStdString(ai::label_from_id(id)));
    }
    std::vector<std::string> models() const {
        std::vector<std::string> out;
        for (int i = 0; i < model()->count(); ++i) out.push_back(model()->itemText(i).toStdString());
        return out;
    }
};

const ThemePalette& dark() { return resolve_palette("dark"); }

}  // namespace

class SettingsPanelTest : public QObject {
    Q_OBJECT
private slots:
    void typing_settles_into_one_check_and_a_late_answer_is_dropped() {
        Page page;
        QVERIFY(page.scheduler.calls.empty());  // no key configured: no check at start

        QTest::keyClicks(page.key(), "AIza");
        QTest::keyClicks(page.key(), "Sy00");
        QTest::keyClicks(page.key(), "0001");
        QCOMPARE(page.scheduler.delays(), std::vector<int>{700});
        QVERIFY(page.checks.requests.empty());
        page.scheduler.run_all();
        QCOMPARE(page.checks.requests.size(), 1u);
        QCOMPARE(page.checks.requests[0].key, std::string("AIzaSy000001"));
        QCOMPARE(page.checks.requests[0].provider, std::string("gemini"));
        QCOMPARE(page.status_text(), std::string("Checking key…"));

        QTest::keyClicks(page.key(), "X");
        QTest::keyClicks(page.key(), "Y");
        QTest::keyClicks(page.key(), "Z");
        QCOMPARE(page.scheduler.delays(), std::vector<int>{700});
        page.scheduler.run_all();
        QCOMPARE(page.checks.requests.size(), 2u);
        QCOMPARE(page.checks.requests[1].key, std::string("AIzaSy000001XYZ"));

        // The newer answer first, then the old one: the old one must not win.
        page.checks.answers[1](false, "HTTP 401");
        QCoreApplication::processEvents();
        page.checks.answers[0](true, "ok");
        QCoreApplication::processEvents();
        QCOMPARE(page.status_text(), std::string("Key invalid or rejected (HTTP 401)"));
        QCOMPARE(page.status_colour(), dark().critical);
        QCOMPARE(page.key()->property("outline").toString().toStdString(), dark().critical);
        QVERIFY(page.panel->verdict() == SettingsPanel::Verdict::INVALID);
        QVERIFY(page.find<QLabel>("check_mark")->text().isEmpty());
    }

    void validate_with_an_empty_key_asks_nothing_and_outdates_a_running_check() {
        config::Config cfg = base_config();
        cfg["ai_api_key"] = "AIzaSy-configured-key";
        Page page(cfg);
        QCOMPARE(page.scheduler.delays(), std::vector<int>{400});
        page.scheduler.run_all();
        QCOMPARE(page.checks.requests.size(), 1u);

        page.key()->clear();
        page.click("validate");
        QCOMPARE(page.checks.requests.size(), 1u);
        QCOMPARE(page.status_text(), std::string("Enter an API key"));
        QCOMPARE(page.status_colour(), dark().text_dim);

        page.checks.answers[0](true, "ok");
        QCoreApplication::processEvents();
        QCOMPARE(page.status_text(), std::string("Enter an API key"));
        QVERIFY(page.panel->verdict() == SettingsPanel::Verdict::INVALID);
    }

    void a_valid_answer_shows_the_check_mark() {
        Page page;
        page.key()->setText("AIzaSy-good-key");
        page.click("validate");
        page.checks.answers.at(0)(true, "ok");
        QCoreApplication::processEvents();
        QCOMPARE(page.find<QLabel>("check_mark")->text(), QString::fromUtf8("✓"));
        QCOMPARE(page.status_text(), std::string("Key is valid"));
        QCOMPARE(page.status_colour(), dark().success);

        // A key release clears the verdict at once.
        QTest::keyClicks(page.key(), "x");
        QVERIFY(page.panel->verdict() == SettingsPanel::Verdict::ABSENT);
        QVERIFY(page.find<QLabel>("check_mark")->text().isEmpty());
        QCOMPARE(page.status_text(), std::string());
    }

    void answers_become_the_status_line() {
        struct Case {
            bool valid;
            const char* detail;
            const char* en;
        };
        const Case cases[] = {
            {true, "ok", "Key is valid"},
            {false, "network: connection refused", "No connection to validate the key"},
            {false, "offline", "No connection to validate the key"},
            {false, "empty", "Enter an API key"},
            {false, "base_url", "Enter an API key"},
            {false, "HTTP 401", "Key invalid or rejected (HTTP 401)"},
            {false, "no models", "Key invalid or rejected"},
            {false, "", "Key invalid or rejected"},
        };
        for (const Case& c : cases) {
            KeyCheckLine line = key_check_line("en", c.valid, c.detail);
            QCOMPARE(line.text, std::string(c.en));
            QCOMPARE(line.valid, c.valid);
        }
        QCOMPARE(key_check_line("pt", false, "offline").text, std::string("Sem conexão para validar a chave"));
    }

    void key_hints_become_addresses_when_they_can() {
        const std::pair<const char*, std::optional<std::string>> cases[] = {
            {"https://aistudio.google.com/app/apikey", "https://aistudio.google.com/app/apikey"},
            {"  http://x.example/keys ", "http://x.example/keys"},
            {"console.anthropic.com", "https://console.anthropic.com"},
            {"Base URL + API key (Cursor proxy / LiteLLM / etc.)", std::nullopt},
            {"localhost", std::nullopt},
            {"", std::nullopt},
        };
        for (const auto& [hint, url] : cases) QCOMPARE(key_hint_url(hint), url);
    }

    void switching_provider_resets_models_and_base_url_rules() {
        Page page;
        QVERIFY(!page.base()->isEnabled());
        QVERIFY(!page.find<QPushButton>("gemini_link")->isHidden());

        page.pick_provider("deepseek");
        const ai::ProviderSpec& ds = ai::get_provider("deepseek");
        QCOMPARE(page.models(), ds.models);
        QCOMPARE(page.model()->currentText().toStdString(), ds.default_model);
        QVERIFY(page.base()->isEnabled());
        QCOMPARE(page.base()->text().toStdString(), ds.default_base_url);
        QVERIFY(page.find<QPushButton>("gemini_link")->isHidden());
        QCOMPARE(page.find<QLabel>("base_url_hint")->text().toStdString(), i18n::t("en", "ai_base_url_hint_openai"));
        QCOMPARE(page.scheduler.delays(), std::vector<int>{700});

        page.base()->setText("http://127.0.0.1:9/v1");
        page.pick_provider("custom");
        QCOMPARE(page.base()->text(), QString());  // the custom provider has no default
        QCOMPARE(page.find<QLabel>("base_url_hint")->text().toStdString(), i18n::t("en", "ai_base_url_hint_custom"));
        QCOMPARE(page.models(), ai::get_provider("custom").models);

        page.pick_provider("gemini");
        QCOMPARE(page.base()->text(), QString());
        QVERIFY(!page.base()->isEnabled());
        QVERIFY(!page.find<QPushButton>("gemini_link")->isHidden());
        QCOMPARE(page.find<QLabel>("base_url_hint")->text().toStdString(), i18n::t("en", "ai_base_url_hint_gemini"));
        QCOMPARE(page.scheduler.delays(), std::vector<int>{700});  // still one pending check
    }

    void a_configured_model_outside_the_list_comes_first() {
        config::Config cfg = base_config();
        cfg["ai_provider"] = "claude";
        cfg["ai_model"] = "claude-private-preview";
        cfg["ai_base_url"] = "https://proxy.internal/anthropic";
        Page page(cfg);
        QCOMPARE(page.models().front(), std::string("claude-private-preview"));
        QCOMPARE(page.model()->currentText(), QString("claude-private-preview"));
        QCOMPARE(page.base()->text(), QString("https://proxy.internal/anthropic"));
        QCOMPARE(page.base()->placeholderText().toStdString(), ai::get_provider("claude").default_base_url);
    }

    void save_hands_on_the_whole_table() {
        config::Config cfg = base_config();
        cfg["gemini_api_key"] = "AIza-old-gemini-key";
        cfg["update_check_url"] = "https://dl.example/download/latest.json";
        cfg["cpu_temp_warning"] = 81;
        cfg["onboarding_seen"] = true;
        cfg["poll_interval_ms"] = 500;
        Page page(cfg);
        page.pick_provider("deepseek");
        page.key()->setText("  sk-deepseek-123456 \n");
        page.find<QCheckBox>("presentmon_enable")->setChecked(true);
        page.find<QComboBox>("theme")->setCurrentText("light");
        page.click("save");

        QCOMPARE(page.saved.size(), 1u);
        const config::Config& t = page.saved[0];
        for (const char* kept : {"update_check_url", "cpu_temp_warning", "onboarding_seen", "poll_interval_ms"})
            QVERIFY2(t.at(kept) == cfg.at(kept), kept);
        QCOMPARE(t.at("ai_provider").get<std::string>(), std::string("deepseek"));
        QCOMPARE(t.at("ai_model").get<std::string>(), ai::get_provider("deepseek").default_model);
        QCOMPARE(t.at("ai_api_key").get<std::string>(), std::string("sk-deepseek-123456"));
        QCOMPARE(t.at("ai_base_url").get<std::string>(), ai::get_provider("deepseek").default_base_url);
        QCOMPARE(t.at("gemini_api_key").get<std::string>(), std::string("AIza-old-gemini-key"));
        QCOMPARE(t.at("theme").get<std::string>(), std::string("light"));
        QCOMPARE(t.at("language").get<std::string>(), std::string("en"));
        QCOMPARE(t.at("presentmon_enabled").get<bool>(), true);
        QCOMPARE(t.at("lhm_kernel").get<bool>(), false);
        for (auto it = cfg.begin(); it != cfg.end(); ++it) QVERIFY2(t.contains(it.key()), it.key().c_str());
        QCOMPARE(page.feedback(), std::string("Settings saved."));
        // The check of the configured key at start stays; Save adds its own.
        QCOMPARE(page.scheduler.delays(), (std::vector<int>{400, 100}));

        // With Gemini the key box holds Gemini's own key, never DeepSeek's; the
        // base URL empties and the key goes to both fields.
        page.pick_provider("gemini");
        QCOMPARE(page.key()->text(), QString("AIza-old-gemini-key"));
        page.key()->setText("AIza-new-gemini-key");
        page.click("save");
        QCOMPARE(page.saved.size(), 2u);
        QCOMPARE(page.saved[1].at("ai_base_url").get<std::string>(), std::string());
        QCOMPARE(page.saved[1].at("ai_api_key").get<std::string>(), std::string("AIza-new-gemini-key"));
        QCOMPARE(page.saved[1].at("gemini_api_key").get<std::string>(), std::string("AIza-new-gemini-key"));
    }

    void the_saved_feedback_uses_the_language_the_save_brought() {
        Page page;
        page.after_save = [&] { page.panel->update_language("pt"); };
        page.find<QComboBox>("language")->setCurrentText("pt");
        page.click("save");
        QCOMPARE(page.feedback(), std::string("Configurações salvas."));
        QCOMPARE(page.find<QPushButton>("save")->text(), QString("Salvar"));
    }

    void a_save_that_throws_is_said_beside_the_button_and_logged() {
        test::TempDir dir;
        common::LogOptions options;
        options.file = dir / "velmora.log";
        QVERIFY(!common::init_log(options));
        Page page;
        page.after_save = [] {
            throw std::filesystem::filesystem_error("cannot save settings",
                                                    std::make_error_code(std::errc::read_only_file_system));
        };
        page.click("save");
        common::shutdown_log();
        QCOMPARE(page.saved.size(), std::size_t(1));
        QVERIFY(page.feedback().rfind(i18n::t("en", "settings_save_failed") + ": ", 0) == 0);
        QVERIFY(page.feedback().find("cannot save settings") != std::string::npos);
        QVERIFY(page.find<QPushButton>("save")->isEnabled());
        const std::string log = test::read_text(dir / "velmora.log");
        const auto line = log.find("settings page save: ");
        QVERIFY2(line != std::string::npos && log.find("cannot save settings", line) != std::string::npos, log.c_str());
    }

    void a_refused_address_is_said_under_the_address_not_as_a_missing_key() {
        Page page;
        page.pick_provider("custom");
        page.key()->setText("sk-typed-key-12345");
        page.base()->setText("http://127.0.0.1:9/v1");
        page.click("validate");
        QCOMPARE(page.checks.requests.size(), std::size_t(1));
        page.checks.answers.back()(false, "base_url");  // the service refused the address
        QCoreApplication::processEvents();
        QCOMPARE(page.find<QLabel>("base_url_status")->text().toStdString(), i18n::t("en", "ai_base_url_bad"));
        QVERIFY(page.status_text() != i18n::t("en", "ai_key_valid_empty"));
        QCOMPARE(page.status_text(), std::string());
    }

    void refused_input_is_never_sent_nor_saved() {
        struct Case {
            const char* provider;
            std::string key;
            std::string base;
            const char* message_key;
        };
        const Case cases[] = {
            {"gemini", "AIza key with spaces", "", "ai_key_bad_chars"},
            {"gemini", "AIzaSy\nInjected: header", "", "ai_key_bad_chars"},
            {"openai", "sk-tab\there-12345", "https://api.openai.com/v1", "ai_key_bad_chars"},
            {"openai", "sk-nbsp\xc2\xa0key-12345", "https://api.openai.com/v1", "ai_key_bad_chars"},
            {"gemini", std::string(10000, 'k'), "", "ai_key_too_long"},
            {"custom", "sk-good-key-12345", "file:///etc/passwd", "ai_base_url_bad"},
            {"custom", "sk-good-key-12345", "/nonexistent/user/models.json", "ai_base_url_bad"},
            {"custom", "sk-good-key-12345", "C:\\Users\\me\\gateway.exe", "ai_base_url_bad"},
            {"custom", "sk-good-key-12345", "ftp://127.0.0.1/v1", "ai_base_url_bad"},
            {"custom", "sk-good-key-12345", "javascript:alert(1)", "ai_base_url_bad"},
            {"custom", "sk-good-key-12345", "http://", "ai_base_url_bad"},
            {"custom", "sk-good-key-12345", "https://user:pw@gw.example/v1", "ai_base_url_bad"},
            {"custom", "sk-good-key-12345", "http://127.0.0.1:11434/v1 --x", "ai_base_url_bad"},
        };
        for (const Case& c : cases) {
            Page page;
            page.pick_provider(c.provider);
            page.key()->setText(QString::fromStdString(c.key));
            page.base()->setText(QString::fromStdString(c.base));
            page.click("validate");
            QVERIFY2(page.checks.requests.empty(), c.message_key);
            // Each message sits under the field it is about.
            const bool about_base = std::string(c.message_key) == "ai_base_url_bad";
            QLabel* under = page.find<QLabel>(about_base ? "base_url_status" : "key_status");
            QCOMPARE(under->text().toStdString(), i18n::t("en", c.message_key));
            QCOMPARE(under->property("colour").toString().toStdString(), dark().critical);
            if (about_base) QCOMPARE(page.status_text(), std::string());

            page.click("save");
            QVERIFY2(page.saved.empty(), c.message_key);
            QCOMPARE(page.feedback(), i18n::t("en", "settings_not_saved"));
        }
        for (const char* good : {"", "https://api.openai.com/v1", "http://127.0.0.1:11434/v1", "http://[::1]:8080/v1",
                                 "https://gw.example:8443"})
            QVERIFY2(base_url_acceptable(good), good);
    }

    void the_key_storage_line_names_where_the_key_is_kept() {
        struct Case {
            config::KeyStorage status;
            platform::SecretStore store;
            const char* key;
        };
        const Case cases[] = {
            {config::KeyStorage::PROTECTED, platform::SecretStore::SECRET_SERVICE, "ai_key_storage_keyring"},
            {config::KeyStorage::PROTECTED, platform::SecretStore::DPAPI, "ai_key_storage_dpapi"},
            {config::KeyStorage::NONE, platform::SecretStore::DPAPI, "ai_key_storage_dpapi"},
            {config::KeyStorage::SESSION_ONLY, platform::SecretStore::SECRET_SERVICE, "ai_key_storage_session"},
            {config::KeyStorage::LOCKED, platform::SecretStore::SECRET_SERVICE, "ai_key_storage_locked"},
            {config::KeyStorage::PLAIN_ON_DISK, platform::SecretStore::DPAPI, "ai_key_storage_plain"},
        };
        for (const Case& c : cases) {
            Page page;
            page.storage = c.status;
            page.store = c.store;
            page.panel->update_language("pt");
            QCOMPARE(page.find<QLabel>("key_storage")->text().toStdString(), i18n::t("pt", c.key));
        }
        // A save that found no protection says so at once.
        Page page;
        page.key()->setText("AIzaSy-session-key");
        page.after_save = [&] { page.storage = config::KeyStorage::SESSION_ONLY; };
        page.click("save");
        QCOMPARE(page.find<QLabel>("key_storage")->text().toStdString(), i18n::t("en", "ai_key_storage_session"));
    }

    void the_key_is_masked_until_shown() {
        Page page;
        page.key()->setText("AIzaSy-secret");
        QCOMPARE(page.key()->echoMode(), QLineEdit::Password);
        QCOMPARE(page.find<QPushButton>("key_toggle")->text(), QString("Show"));
        page.click("key_toggle");
        QCOMPARE(page.key()->echoMode(), QLineEdit::Normal);
        QCOMPARE(page.find<QPushButton>("key_toggle")->text(), QString("Hide"));
        page.click("key_toggle");
        QCOMPARE(page.key()->echoMode(), QLineEdit::Password);
    }

    void links_open_through_the_shell() {
        Page page;
        page.click("gemini_link");
        QCOMPARE(page.opened, std::vector<std::string>{i18n::t("en", "ai_gemini_url")});
        page.pick_provider("custom");  // a sentence, not an address: a click does nothing
        QTest::mouseClick(page.find<QLabel>("key_hint"), Qt::LeftButton);
        QCOMPARE(page.opened.size(), 1u);
        page.pick_provider("deepseek");
        QTest::mouseClick(page.find<QLabel>("key_hint"), Qt::LeftButton);
        QCOMPARE(page.opened.size(), 2u);
        QCOMPARE(page.opened[1], *key_hint_url(ai::get_provider("deepseek").key_hint));
    }

    void update_status_colours() {
        Page page;
        page.panel->set_update_status(i18n::t("en", "update_up_to_date"));
        auto colour = [&] { return page.find<QLabel>("update_status")->property("colour").toString().toStdString(); };
        QCOMPARE(colour(), dark().success);
        page.panel->set_update_status(i18n::t("en", "update_up_to_date"), true);
        QCOMPARE(colour(), dark().critical);
        page.panel->set_update_status("New version 0.9 is available.");
        QCOMPARE(colour(), dark().text_dim);
        page.click("update_check");
        QCOMPARE(page.find<QLabel>("update_status")->text(), QString::fromUtf8("Checking for updates…"));
    }

    void the_three_actions_reach_the_controller() {
        std::vector<std::string> calls;
        SettingsSeams seams;
        ManualScheduler scheduler;
        seams.scheduler = &scheduler;
        seams.check_key = [](KeyCheckRequest, KeyCheckDone) {};
        SettingsPanel panel(
            nullptr, dark(), "en", config::settings_from(base_config()), [](const config::Settings&) {},
            [&] { calls.push_back("tour"); }, [&] { calls.push_back("admin"); }, [&] { calls.push_back("updates"); },
            seams);
        for (const char* name : {"tour_replay", "run_as_admin", "update_check"})
            QTest::mouseClick(panel.findChild<QPushButton*>(name), Qt::LeftButton);
        QCOMPARE(calls, (std::vector<std::string>{"tour", "admin", "updates"}));

        // Absent callbacks make their buttons do nothing.
        SettingsPanel bare(
            nullptr, dark(), "en", config::settings_from(base_config()), [](const config::Settings&) {}, {}, {}, {},
            seams);
        for (const char* name : {"tour_replay", "run_as_admin", "update_check"})
            QTest::mouseClick(bare.findChild<QPushButton*>(name), Qt::LeftButton);
        QCOMPARE(calls.size(), 3u);
    }

    void the_real_check_runs_off_the_ui_thread_against_the_given_base_url() {
        test::LoopbackServer server;
        server.on("/v1/models", [](const test::TestRequest&, test::TestConnection& c) {
            c.write(test::http_response(401, "Unauthorized", R"({"error":"bad key"})"));
        });
        server.start();
        ai::AiEndpoints endpoints;
        const test::ClosedLoopbackPort closed;  // refuses for the whole test
        endpoints.gemini_api = closed.url();
        Page page(base_config(), threaded_key_check(endpoints));
        page.pick_provider("custom");
        page.key()->setText("sk-local-gateway-key");
        page.base()->setText(QString::fromStdString(server.url("/v1")));
        page.click("validate");
        QCOMPARE(page.status_text(), std::string("Checking key…"));
        QTRY_COMPARE(page.status_text(), std::string("Key invalid or rejected (HTTP 401)"));
        auto seen = server.last("/v1/models");
        QVERIFY(seen.has_value());
        QCOMPARE(seen->header("Authorization").value_or(""), std::string("Bearer sk-local-gateway-key"));

        // Gemini's check goes to Gemini's endpoint only, never to a base URL typed for another provider.
        page.pick_provider("gemini");
        page.key()->setText("AIzaSy-gemini-key");
        page.click("validate");
        QTRY_COMPARE(page.status_text(), std::string("No connection to validate the key"));
        QCOMPARE(server.hits("/v1/models"), 1);
    }
};

QTEST_MAIN(SettingsPanelTest)
#include "settings_panel_test.moc"
