#pragma once
// The settings page: theme, language, AI provider with model, API key and
// base URL, the two risky telemetry switches, a live key check, links to the
// key pages, and three actions the controller carries out (tour, elevation,
// update check). It saves nothing itself: Save hands all the settings on.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QFrame>
#include <QWidget>

#include "session/launcher.hpp"
#include "ai/client.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"
#include "platform/secrets.hpp"
#include "ui/pages/ui_scheduler.hpp"
#include "ui/theme.hpp"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora::ui {
class DesktopSettingsCard;
class OverlaySettingsCard;
}  // namespace velmora::ui

namespace velmora::ui {

// Google AI Studio's API-key page, used when the catalogue text is empty.
inline constexpr const char* GEMINI_KEY_PAGE = "https://aistudio.google.com/app/apikey";

// Longest key the page sends anywhere (characters). Real provider keys are far
// shorter; gateway tokens (JWTs) stay well below it.
inline constexpr std::size_t MAX_API_KEY_CHARS = 4096;

// What a provider's key hint opens: an http(s) address unchanged, a bare host
// name (no blanks, a dot) over HTTPS, anything else nothing.
std::optional<std::string> key_hint_url(std::string_view hint);

// The catalogue key of the message for a key that is refused before any
// request (inner blanks, line breaks, control characters, too long), or absent.
std::optional<std::string> key_input_problem(std::string_view trimmed_key);

// An empty base URL, or an http:// or https:// address with a host and no
// blank or control character. Anything else (a file, a path, another scheme)
// is refused.
bool base_url_acceptable(std::string_view trimmed_url);

// The key status line for an answered check.
struct KeyCheckLine {
    std::string text;
    bool valid = false;
};
KeyCheckLine key_check_line(std::string_view lang, bool valid, std::string_view detail);

// One key check as the page asks for it.
struct KeyCheckRequest {
    std::string provider;
    std::string key;
    std::string base_url;
};
// Called once with the answer, on any thread.
using KeyCheckDone = std::function<void(bool valid, std::string detail)>;
// Starts a check and returns at once.
using KeyCheckLauncher = std::function<void(KeyCheckRequest request, KeyCheckDone done)>;
// The real one: a background thread "api-key-validate" running
// ai::validate_api_key with `endpoints` (the real services by default).
KeyCheckLauncher threaded_key_check(ai::AiEndpoints endpoints = {}, platform::HttpClient* http = nullptr,
                                    std::shared_ptr<session::Launcher> launcher = session::shared_thread_launcher());

// Everything the page reaches outside itself; empty members are the real thing.
struct SettingsSeams {
    UiScheduler* scheduler = nullptr;                     // null: QTimer on the UI thread
    KeyCheckLauncher check_key;                           // empty: threaded_key_check()
    std::function<config::KeyStorage()> key_storage;      // empty: config::key_storage_status
    std::function<platform::SecretStore()> secret_store;  // empty: platform::secret_store
    std::function<bool(const std::string&)> open_url;     // empty: platform::shell_open
    std::function<bool()> elevation_exists;               // empty: platform::elevation_exists
};

// The key the key box shows for provider `id`: a key stored for that provider
// only. ai_api_key belongs to the saved provider; gemini_api_key is Gemini's.
std::string stored_key_for(const config::Settings& settings, const std::string& id);

class SettingsPanel : public QFrame {
    Q_OBJECT
public:
    using SaveFn = std::function<void(const config::Settings& settings)>;
    using ActionFn = std::function<void()>;

    enum class Verdict { ABSENT, VALID, INVALID };

    SettingsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang, config::Settings settings,
                  SaveFn on_save, ActionFn on_replay_tour = {}, ActionFn on_request_admin = {},
                  ActionFn on_check_updates = {}, SettingsSeams seams = {});
    ~SettingsPanel() override;

    // The settings the page edits; the controller replaces them after a save.
    const config::Settings& settings() const { return _settings; }
    void set_settings(config::Settings settings);
    // A setting changed elsewhere (the tour marker, the overlay switch, the
    // ping hosts): kept for the next Save, leaving what the fields show alone.
    void amend_settings(const std::function<void(config::Settings&)>& change);
    DesktopSettingsCard* desktop_card() const { return _desktop_card; }
    OverlaySettingsCard* overlay_card() const { return _overlay_card; }

    void set_update_status(const std::string& message, bool error = false);
    // What became of the administrator request, under its button.
    void set_admin_status(const std::string& message, bool error = false);
    // An owner that saves in the background calls save_started() from inside
    // the save callback and save_finished() with the outcome (an error text,
    // or absent) once the file is written; until then the page says it waits
    // and stays usable. Without save_started() a save that returns is done.
    void save_started();
    void save_finished(const std::optional<std::string>& error);
    bool save_pending() const { return _save_pending; }
    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

    Verdict verdict() const { return _verdict; }
    std::uint64_t validation_seq() const { return _seq; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build();
    QVBoxLayout* _build_scroll_page();
    void _build_header(QVBoxLayout* col);
    QFrame* _build_form_card();
    void _build_choices(const ai::ProviderSpec& spec);
    QHBoxLayout* _build_key_row(const ai::ProviderSpec& spec);
    void _build_base_url(const ai::ProviderSpec& spec);
    void _build_form_footer(QVBoxLayout* card);
    QFrame* _build_safe_card();
    QFrame* _build_update_card();
    void _connect_actions();
    void _connect_fields();
    // The key check as the page runs it (the Validate button, the debounce).
    void _validate_key_now();
    // An answer of check number `seq`; dropped unless it is the latest.
    void _apply_key_validation(std::uint64_t seq, bool valid, const std::string& detail);
    // Save as the button does it.
    void _save();
    void _show_saved();
    void _on_provider_changed(const QString& label);
    void _apply_provider_rules(const std::string& id, bool reset_fields);
    void _schedule_validation(int delay_ms);
    void _clear_verdict();
    void _show_verdict();
    void _refresh_key_hint();
    void _refresh_base_url_hint();
    void _refresh_storage_line();
    void _refresh_key_visibility_button();
    void _set_status(QLabel* label, const std::string& text, const std::string& colour);
    void _style_key_entry(const std::string& outline);
    void _open(const std::string& url);
    void _open_gemini_page();
    void _open_key_hint();
    std::string _provider_id() const;
    std::string _t(std::string_view key) const;

    config::Settings _settings;
    ThemePalette _palette;
    std::string _lang;
    SaveFn _on_save;
    ActionFn _on_replay_tour, _on_request_admin, _on_check_updates;
    SettingsSeams _seams;
    std::unique_ptr<QtUiScheduler> _own_scheduler;
    UiScheduler* _scheduler = nullptr;

    std::optional<UiScheduler::Id> _pending;
    std::uint64_t _seq = 0;
    Verdict _verdict = Verdict::ABSENT;
    bool _building = true;
    std::optional<std::string> _key_hint_address;
    std::string _update_status_colour_role = "text_dim";

    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
    QPushButton* _tour_btn = nullptr;
    QFrame* _form_card = nullptr;
    QLabel* _cap_theme = nullptr;
    QLabel* _cap_language = nullptr;
    QLabel* _cap_provider = nullptr;
    QLabel* _cap_model = nullptr;
    QLabel* _cap_key = nullptr;
    QLabel* _cap_base_url = nullptr;
    QComboBox* _theme = nullptr;
    QComboBox* _language = nullptr;
    QComboBox* _provider = nullptr;
    QComboBox* _model = nullptr;
    QLineEdit* _key = nullptr;
    QPushButton* _key_toggle = nullptr;
    QLabel* _check_mark = nullptr;
    QPushButton* _validate_btn = nullptr;
    QLabel* _key_status = nullptr;
    QLabel* _key_storage = nullptr;
    QLineEdit* _base_url = nullptr;
    QLabel* _base_url_hint = nullptr;
    QLabel* _key_hint = nullptr;
    QLabel* _free_tier_hint = nullptr;
    QPushButton* _gemini_link = nullptr;
    QPushButton* _save_btn = nullptr;
    QFrame* _safe_card = nullptr;
    DesktopSettingsCard* _desktop_card = nullptr;
    OverlaySettingsCard* _overlay_card = nullptr;
    QLabel* _safe_title = nullptr;
    QLabel* _safe_desc = nullptr;
    QCheckBox* _presentmon = nullptr;
    QLabel* _presentmon_hint = nullptr;
    QCheckBox* _lhm_kernel = nullptr;
    QLabel* _lhm_kernel_hint = nullptr;
    QPushButton* _admin_btn = nullptr;
    QFrame* _update_card = nullptr;
    QLabel* _update_title = nullptr;
    QLabel* _update_desc = nullptr;
    QPushButton* _update_btn = nullptr;
    QLabel* _update_status = nullptr;
    QLabel* _feedback = nullptr;
    std::string _feedback_colour_role = "success";
    QLabel* _base_url_status = nullptr;
    QLabel* _admin_status = nullptr;
    bool _save_pending = false;
    bool _save_started = false;
};

}  // namespace velmora::ui
