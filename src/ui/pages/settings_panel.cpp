#include "ui/pages/settings_panel.hpp"

#include "common/log.hpp"

#include "ui/pages/desktop_settings_card.hpp"
#include "ui/pages/overlay_settings_card.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>
#include <utility>

#include "ai/providers.hpp"
#include "common/text.hpp"
#include "platform/thread_name.hpp"
#include "i18n/strings.hpp"
#include "ui/pages/page_support.hpp"
#include "platform/elevation.hpp"
#include "platform/shell_open.hpp"

// The compiled-in pictures live in a static library: register them once.
static void init_settings_icons() { Q_INIT_RESOURCE(settings_icons); }

namespace velmora::ui {
namespace {

using common::trim;

// Placeholder of the base-URL entry for a provider without a default address.
constexpr const char* GENERIC_BASE_URL_PLACEHOLDER = "https://host:port/v1";

const char* const THEMES_OFFERED[] = {"dark", "light", "system"};
const char* const LANGUAGES_OFFERED[] = {"pt", "en"};

bool is_blank_or_control(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// UTF-8 code points of `s` (invalid bytes count one each).
std::size_t code_points(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// Also catches the Unicode line and paragraph separators and the
// non-breaking and other wide spaces that a copy from a web page brings along.
bool has_unicode_blank(std::string_view s) {
    for (const char* blank :
         {"\xc2\xa0", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe3\x80\x80", "\xe2\x80\x8b", "\xef\xbb\xbf"})
        if (s.find(blank) != std::string_view::npos) return true;
    for (std::size_t i = 0; i + 2 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) == 0xe2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            static_cast<unsigned char>(s[i + 2]) <= 0x8a)
            return true;  // U+2000..U+200A
    return false;
}

QString q(std::string_view s) { return qstr(s); }

// Style sheets read dynamic properties only when a widget is polished again.
void repolish(QWidget* w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

QLabel* dim_label(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setProperty("dim", true);
    return l;
}

QPushButton* make_button(QWidget* parent, const char* name, const char* kind) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("kind", kind);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

std::string css_label(const std::string& colour, int size_px, bool bold = false) {
    return "color:" + colour + ";font-size:" + std::to_string(size_px) + "px;" + (bold ? "font-weight:bold;" : "") +
           "background:transparent;";
}

}  // namespace

std::optional<std::string> key_hint_url(std::string_view hint) {
    std::string h = trim(hint);
    if (h.empty()) return std::nullopt;
    std::string l = common::lower(h);
    if (common::starts_with(l, "http://") || common::starts_with(l, "https://")) return h;
    bool blank =
        std::any_of(h.begin(), h.end(), [](char c) { return is_blank_or_control(static_cast<unsigned char>(c)); });
    if (!blank && h.find('.') != std::string::npos) return "https://" + h;
    return std::nullopt;
}

std::optional<std::string> key_input_problem(std::string_view key) {
    if (code_points(key) > MAX_API_KEY_CHARS) return std::string("ai_key_too_long");
    bool blank =
        std::any_of(key.begin(), key.end(), [](char c) { return is_blank_or_control(static_cast<unsigned char>(c)); });
    if (blank || has_unicode_blank(key)) return std::string("ai_key_bad_chars");
    return std::nullopt;
}

bool base_url_acceptable(std::string_view url) {
    if (url.empty()) return true;
    if (url.size() > 2048) return false;
    std::string l = common::lower(url);
    std::size_t rest = 0;
    if (common::starts_with(l, "https://"))
        rest = 8;
    else if (common::starts_with(l, "http://"))
        rest = 7;
    else
        return false;
    if (std::any_of(url.begin(), url.end(), [](char c) {
            unsigned char u = static_cast<unsigned char>(c);
            return is_blank_or_control(u) || c == '"' || c == '\\' || c == '<' || c == '>';
        }))
        return false;
    // The host: up to the first "/", "?" or "#", without user info and port.
    std::string_view after = url.substr(rest);
    std::string_view authority = after.substr(0, std::min(after.find_first_of("/?#"), after.size()));
    if (authority.find('@') != std::string_view::npos) return false;  // user:password@ would carry a secret
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(0, close + 1);
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        host = host.substr(0, colon);
    }
    return !host.empty();
}

KeyCheckLine key_check_line(std::string_view lang, bool valid, std::string_view detail) {
    if (valid) return {i18n::t(lang, "ai_key_valid_ok"), true};
    if (common::starts_with(detail, "network") || detail == "offline")
        return {i18n::t(lang, "ai_key_valid_network"), false};
    if (detail == "empty" || detail == "base_url") return {i18n::t(lang, "ai_key_valid_empty"), false};
    std::string text = i18n::t(lang, "ai_key_valid_fail");
    if (!detail.empty() && detail != "no models") text += " (" + std::string(detail) + ")";
    return {text, false};
}

std::string stored_key_for(const config::Settings& settings, const std::string& id) {
    const bool gemini = id == "gemini";
    const std::string& gemini_key = settings.ai.gemini_api_key;
    if (ai::to_string(settings.ai.provider) == id) {
        const std::string& key = settings.ai.api_key;
        if (!gemini && !key.empty() && key == gemini_key) return {};  // Gemini's key, never another's
        return key.empty() && gemini ? gemini_key : key;
    }
    return gemini ? gemini_key : std::string();
}

KeyCheckLauncher threaded_key_check(ai::AiEndpoints endpoints, platform::HttpClient* http,
                                    std::shared_ptr<session::Launcher> launcher) {
    return [endpoints = std::move(endpoints), http, launcher](KeyCheckRequest request, KeyCheckDone done) {
        launcher->start("api-key-validate", [endpoints, http, request = std::move(request), done = std::move(done)] {
            ai::ValidateOptions options;
            options.base_url = request.base_url;
            options.endpoints = endpoints;
            options.http = http;
            std::pair<bool, std::string> answer{false, "network: check failed"};
            try {
                answer = ai::validate_api_key(request.provider, request.key, options);
            } catch (...) {
                // validate_api_key never raises; a failure here is still only a failed check.
                common::log_caught("API key check");
            }
            done(answer.first, std::move(answer.second));
        });
    };
}

// ---------------------------------------------------------------------------

SettingsPanel::SettingsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang,
                             config::Settings settings, SaveFn on_save, ActionFn on_replay_tour,
                             ActionFn on_request_admin, ActionFn on_check_updates, SettingsSeams seams)
    : QFrame(content),
      _settings(std::move(settings)),
      _palette(palette),
      _lang(lang),
      _on_save(std::move(on_save)),
      _on_replay_tour(std::move(on_replay_tour)),
      _on_request_admin(std::move(on_request_admin)),
      _on_check_updates(std::move(on_check_updates)),
      _seams(std::move(seams)) {
    setObjectName("settings_panel");
    static const bool icons = (init_settings_icons(), true);
    (void)icons;
    if (_seams.scheduler) {
        _scheduler = _seams.scheduler;
    } else {
        _own_scheduler = std::make_unique<QtUiScheduler>(this);
        _scheduler = _own_scheduler.get();
    }
    if (!_seams.check_key) _seams.check_key = threaded_key_check();
    if (!_seams.key_storage) _seams.key_storage = [] { return config::key_storage_status(); };
    if (!_seams.secret_store) _seams.secret_store = [] { return platform::secret_store(); };
    if (!_seams.open_url) _seams.open_url = [](const std::string& url) { return platform::shell_open(url); };
    if (!_seams.elevation_exists) _seams.elevation_exists = [] { return platform::elevation_exists(); };

    _build();
    _building = false;
    configure_palette(_palette);
    update_language(_lang);

    if (!trim(stdstr(_key->text())).empty()) {
        // Not part of the debounce: later scheduling does not cancel it.
        QPointer<SettingsPanel> guard(this);
        _scheduler->schedule(400, [guard] {
            if (guard) guard->_validate_key_now();
        });
    }
}

SettingsPanel::~SettingsPanel() {
    if (_pending) _scheduler->cancel(*_pending);
}

std::string SettingsPanel::_t(std::string_view key) const { return i18n::t(_lang, key); }

void SettingsPanel::_build() {
    QVBoxLayout* col = _build_scroll_page();
    _build_header(col);
    col->addWidget(_build_form_card());
    col->addWidget(_build_safe_card());
    _desktop_card = new DesktopSettingsCard(_content, _palette, _lang, _settings);
    col->addWidget(_desktop_card);
    _overlay_card = new OverlaySettingsCard(_content, _palette, _lang, _settings);
    col->addWidget(_overlay_card);
    col->addWidget(_build_update_card());
    col->addStretch(1);
    _connect_actions();
    _connect_fields();
    _apply_provider_rules(_provider_id(), false);
}

QVBoxLayout* SettingsPanel::_build_scroll_page() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName("settings_scroll");
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(_scroll);
    _content = new QWidget(_scroll);
    _content->setObjectName("settings_content");
    _content->installEventFilter(this);
    _scroll->setWidget(_content);
    auto* col = new QVBoxLayout(_content);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(10);
    return col;
}

void SettingsPanel::_build_header(QVBoxLayout* col) {
    auto* header = new QHBoxLayout();
    _title = new QLabel(_content);
    _title->setObjectName("settings_title");
    header->addWidget(_title);
    header->addStretch(1);
    _tour_btn = make_button(_content, "tour_replay", "outline");
    _tour_btn->setFixedSize(72, 28);
    header->addWidget(_tour_btn, 0, Qt::AlignVCenter);
    col->addLayout(header);
    _desc = dim_label(_content, "settings_desc");
    _desc->setWordWrap(true);
    col->addWidget(_desc);
}

QFrame* SettingsPanel::_build_form_card() {
    _form_card = new QFrame(_content);
    _form_card->setObjectName("settings_card");
    auto* card = new QVBoxLayout(_form_card);
    card->setContentsMargins(20, 18, 20, 18);
    card->setSpacing(8);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    card->addLayout(grid);

    _cap_theme = dim_label(_form_card, "cap_theme");
    _cap_language = dim_label(_form_card, "cap_language");
    _cap_provider = dim_label(_form_card, "cap_provider");
    _cap_model = dim_label(_form_card, "cap_model");
    _cap_key = dim_label(_form_card, "cap_key");
    _cap_base_url = dim_label(_form_card, "cap_base_url");
    const ai::ProviderSpec& spec = ai::get_provider(ai::to_string(_settings.ai.provider));
    _build_choices(spec);
    QHBoxLayout* key_row = _build_key_row(spec);
    _build_base_url(spec);

    int row = 0;
    grid->addWidget(_cap_theme, row, 0);
    grid->addWidget(_theme, row++, 1);
    grid->addWidget(_cap_language, row, 0);
    grid->addWidget(_language, row++, 1);
    grid->addWidget(_cap_provider, row, 0);
    grid->addWidget(_provider, row++, 1);
    grid->addWidget(_cap_model, row, 0);
    grid->addWidget(_model, row++, 1);
    grid->addWidget(_cap_key, row, 0);
    grid->addLayout(key_row, row++, 1);
    grid->addWidget(_key_status, row++, 1);
    grid->addWidget(_key_storage, row++, 1);
    grid->addWidget(_cap_base_url, row, 0);
    grid->addWidget(_base_url, row++, 1);
    grid->addWidget(_base_url_status, row++, 1);
    grid->addWidget(_base_url_hint, row++, 0, 1, 2);

    _build_form_footer(card);
    return _form_card;
}

void SettingsPanel::_build_choices(const ai::ProviderSpec& spec) {
    _theme = new QComboBox(_form_card);
    _theme->setObjectName("theme");
    for (const char* v : THEMES_OFFERED) _theme->addItem(v);
    _theme->setCurrentText(q(config::to_string(_settings.theme)));

    _language = new QComboBox(_form_card);
    _language->setObjectName("language");
    for (const char* v : LANGUAGES_OFFERED) _language->addItem(v);
    _language->setCurrentText(q(config::to_string(_settings.language)));

    _provider = new QComboBox(_form_card);
    _provider->setObjectName("provider");
    for (const auto& label : ai::provider_labels()) _provider->addItem(q(label));
    _provider->setCurrentText(q(spec.label));

    _model = new QComboBox(_form_card);
    _model->setObjectName("model");
    const std::string& configured = _settings.ai.model;
    std::string model = ai::migrate_model(spec.id, configured.empty() ? spec.default_model : configured);
    std::vector<std::string> models = spec.models;
    if (std::find(models.begin(), models.end(), model) == models.end()) models.insert(models.begin(), model);
    for (const auto& m : models) _model->addItem(q(m));
    _model->setCurrentText(q(model));
}

QHBoxLayout* SettingsPanel::_build_key_row(const ai::ProviderSpec& spec) {
    auto* key_row = new QHBoxLayout();
    key_row->setSpacing(6);
    _key = new QLineEdit(_form_card);
    _key->setObjectName("api_key");
    _key->setEchoMode(QLineEdit::Password);
    _key->setMaxLength(32767);
    _key->setText(q(stored_key_for(_settings, spec.id)));
    _key->installEventFilter(this);
    key_row->addWidget(_key, 1);
    _key_toggle = make_button(_form_card, "key_toggle", "outline");
    _key_toggle->setFixedHeight(28);
    _key_toggle->setMinimumWidth(72);
    key_row->addWidget(_key_toggle);
    _check_mark = new QLabel(_form_card);
    _check_mark->setObjectName("check_mark");
    _check_mark->setFixedWidth(28);
    _check_mark->setAlignment(Qt::AlignCenter);
    key_row->addWidget(_check_mark);
    _validate_btn = make_button(_form_card, "validate", "outline");
    _validate_btn->setFixedSize(88, 28);
    key_row->addWidget(_validate_btn);

    _key_status = new QLabel(_form_card);
    _key_status->setObjectName("key_status");
    _key_status->setWordWrap(true);
    _key_storage = new QLabel(_form_card);
    _key_storage->setObjectName("key_storage");
    _key_storage->setWordWrap(true);
    return key_row;
}

void SettingsPanel::_build_base_url(const ai::ProviderSpec& spec) {
    _base_url = new QLineEdit(_form_card);
    _base_url->setObjectName("base_url");
    const std::string& base = _settings.ai.base_url;
    _base_url->setText(q(base.empty() ? spec.default_base_url : base));
    _base_url->setPlaceholderText(
        q(spec.default_base_url.empty() ? GENERIC_BASE_URL_PLACEHOLDER : spec.default_base_url));
    _base_url_hint = dim_label(_form_card, "base_url_hint");
    _base_url_hint->setWordWrap(true);
    _base_url_status = new QLabel(_form_card);
    _base_url_status->setObjectName("base_url_status");
    _base_url_status->setWordWrap(true);
}

void SettingsPanel::_build_form_footer(QVBoxLayout* card) {
    _key_hint = new QLabel(_form_card);
    _key_hint->setObjectName("key_hint");
    _key_hint->setWordWrap(true);
    _key_hint->installEventFilter(this);
    card->addWidget(_key_hint);
    _free_tier_hint = dim_label(_form_card, "free_tier_hint");
    _free_tier_hint->setWordWrap(true);
    card->addWidget(_free_tier_hint);
    _gemini_link = make_button(_form_card, "gemini_link", "link");
    _gemini_link->setFixedHeight(28);
    card->addWidget(_gemini_link, 0, Qt::AlignLeft);
    auto* save_row = new QHBoxLayout();
    // The outcome of Save sits beside it, where the eye is after the click.
    _feedback = new QLabel(_form_card);
    _feedback->setObjectName("feedback");
    _feedback->setWordWrap(true);
    _feedback->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    save_row->addWidget(_feedback, 1);
    _save_btn = make_button(_form_card, "save", "primary");
    _save_btn->setMinimumWidth(120);
    _save_btn->setFixedHeight(34);
    save_row->addWidget(_save_btn);
    card->addLayout(save_row);
}

QFrame* SettingsPanel::_build_safe_card() {
    _safe_card = new QFrame(_content);
    _safe_card->setObjectName("settings_safe_card");
    auto* safe = new QVBoxLayout(_safe_card);
    safe->setContentsMargins(20, 18, 20, 18);
    safe->setSpacing(8);
    _safe_title = new QLabel(_safe_card);
    _safe_title->setObjectName("safe_title");
    safe->addWidget(_safe_title);
    _safe_desc = dim_label(_safe_card, "safe_desc");
    _safe_desc->setWordWrap(true);
    safe->addWidget(_safe_desc);
    _presentmon = new QCheckBox(_safe_card);
    _presentmon->setObjectName("presentmon_enable");
    _presentmon->setChecked(_settings.presentmon_enabled);
    safe->addWidget(_presentmon);
    _presentmon_hint = dim_label(_safe_card, "presentmon_hint");
    _presentmon_hint->setWordWrap(true);
    safe->addWidget(_presentmon_hint);
    _lhm_kernel = new QCheckBox(_safe_card);
    _lhm_kernel->setObjectName("lhm_kernel_enable");
    _lhm_kernel->setChecked(_settings.lhm_kernel);
    safe->addWidget(_lhm_kernel);
    _lhm_kernel_hint = dim_label(_safe_card, "lhm_kernel_hint");
    _lhm_kernel_hint->setWordWrap(true);
    safe->addWidget(_lhm_kernel_hint);
    _admin_btn = make_button(_safe_card, "run_as_admin", "outline_text");
    _admin_btn->setFixedHeight(32);
    safe->addWidget(_admin_btn, 0, Qt::AlignLeft);
    _admin_status = new QLabel(_safe_card);
    _admin_status->setObjectName("admin_status");
    _admin_status->setWordWrap(true);
    safe->addWidget(_admin_status);
    // The PresentMon and kernel-driver switches exist only where those tools do.
    const bool windows_tools = _seams.elevation_exists();
    for (QWidget* w : std::initializer_list<QWidget*>{_presentmon, _presentmon_hint, _lhm_kernel, _lhm_kernel_hint})
        w->setVisible(windows_tools);
    return _safe_card;
}

QFrame* SettingsPanel::_build_update_card() {
    _update_card = new QFrame(_content);
    _update_card->setObjectName("settings_update_card");
    auto* upd = new QVBoxLayout(_update_card);
    upd->setContentsMargins(20, 18, 20, 18);
    upd->setSpacing(6);
    _update_title = new QLabel(_update_card);
    _update_title->setObjectName("update_title");
    upd->addWidget(_update_title);
    _update_desc = dim_label(_update_card, "update_desc");
    _update_desc->setWordWrap(true);
    upd->addWidget(_update_desc);
    _update_btn = make_button(_update_card, "update_check", "primary");
    _update_btn->setFixedHeight(34);
    upd->addWidget(_update_btn, 0, Qt::AlignLeft);
    _update_status = new QLabel(_update_card);
    _update_status->setObjectName("update_status");
    _update_status->setWordWrap(true);
    upd->addWidget(_update_status);
    return _update_card;
}

void SettingsPanel::_connect_actions() {
    connect(_tour_btn, &QPushButton::clicked, this, [this] {
        if (_on_replay_tour) _on_replay_tour();
    });
    connect(_admin_btn, &QPushButton::clicked, this, [this] {
        if (_on_request_admin) _on_request_admin();
    });
    connect(_update_btn, &QPushButton::clicked, this, [this] {
        _set_status(_update_status, _t("update_checking"), _palette.text_dim);
        _update_status_colour_role = "text_dim";
        if (_on_check_updates) _on_check_updates();
    });
    connect(_validate_btn, &QPushButton::clicked, this, [this] {
        if (_pending) {
            _scheduler->cancel(*_pending);
            _pending.reset();
        }
        _validate_key_now();
    });
    connect(_save_btn, &QPushButton::clicked, this, [this] { _save(); });
    connect(_gemini_link, &QPushButton::clicked, this, [this] { _open_gemini_page(); });
}

void SettingsPanel::_connect_fields() {
    connect(_key_toggle, &QPushButton::clicked, this, [this] {
        _key->setEchoMode(_key->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
        _refresh_key_visibility_button();
    });
    connect(_key, &QLineEdit::textEdited, this, [this](const QString&) {
        _clear_verdict();
        _schedule_validation(700);
    });
    connect(_base_url, &QLineEdit::textEdited, this, [this](const QString&) {
        _base_url->setProperty("bad", false);
        repolish(_base_url);
    });
    connect(_provider, &QComboBox::currentTextChanged, this, [this](const QString& label) {
        if (!_building) _on_provider_changed(label);
    });
}

bool SettingsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _content && event->type() == QEvent::Resize) {
        // The scroll area sizes its page by the minimum size, which knows
        // nothing of wrapped text: ask the layout for the height at this width.
        const int needed = _content->layout()->heightForWidth(_content->width());
        if (needed > 0 && needed != _content->minimumHeight()) _content->setMinimumHeight(needed);
    } else if (watched == _key && event->type() == QEvent::FocusOut) {
        _schedule_validation(80);
    } else if (watched == _key_hint && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) _open_key_hint();
    }
    return QFrame::eventFilter(watched, event);
}

std::string SettingsPanel::_provider_id() const { return ai::id_from_label(stdstr(_provider->currentText())); }

void SettingsPanel::_on_provider_changed(const QString& label) {
    const std::string id = ai::id_from_label(stdstr(label));
    const ai::ProviderSpec& spec = ai::get_provider(id);
    _model->clear();
    for (const auto& m : spec.models) _model->addItem(q(m));
    _model->setCurrentText(q(spec.default_model));
    _base_url->setEnabled(true);
    _base_url->clear();
    if (!spec.default_base_url.empty()) _base_url->setText(q(spec.default_base_url));
    _base_url->setProperty("bad", false);
    _set_status(_base_url_status, "", _palette.text_dim);
    // The box holds this provider's own key (or nothing), never the last one's.
    _key->setText(q(stored_key_for(_settings, id)));
    _apply_provider_rules(id, true);
    _clear_verdict();
    _schedule_validation(700);
}

void SettingsPanel::_apply_provider_rules(const std::string& id, bool) {
    const bool gemini = id == "gemini";
    _base_url->setEnabled(!gemini);
    _gemini_link->setVisible(gemini);
    _refresh_key_hint();
    _refresh_base_url_hint();
    repolish(_base_url);
}

void SettingsPanel::_refresh_key_hint() {
    const ai::ProviderSpec& spec = ai::get_provider(_provider_id());
    _key_hint_address = key_hint_url(spec.key_hint);
    _key_hint->setText(q(_t("ai_key_hint") + ": " + spec.key_hint));
    const bool clickable = _key_hint_address || spec.id == "gemini";
    _key_hint->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _key_hint->setStyleSheet(q(css_label(clickable ? _palette.accent : _palette.text_dim, 11)));
}

void SettingsPanel::_refresh_base_url_hint() {
    const std::string id = _provider_id();
    const char* key = id == "gemini"   ? "ai_base_url_hint_gemini"
                      : id == "claude" ? "ai_base_url_hint_claude"
                      : id == "custom" ? "ai_base_url_hint_custom"
                                       : "ai_base_url_hint_openai";
    _base_url_hint->setText(q(_t(key)));
}

void SettingsPanel::_refresh_storage_line() {
    std::string key;
    std::string colour = _palette.text_dim;
    switch (_seams.key_storage()) {
        case config::KeyStorage::NONE:
        case config::KeyStorage::PROTECTED:
            key = _seams.secret_store() == platform::SecretStore::DPAPI ? "ai_key_storage_dpapi"
                                                                        : "ai_key_storage_keyring";
            break;
        case config::KeyStorage::SESSION_ONLY:
            key = "ai_key_storage_session";
            colour = _palette.warning;
            break;
        case config::KeyStorage::LOCKED:
            key = "ai_key_storage_locked";
            colour = _palette.warning;
            break;
        case config::KeyStorage::PLAIN_ON_DISK:
            key = "ai_key_storage_plain";
            colour = _palette.warning;
            break;
    }
    _set_status(_key_storage, _t(key), colour);
}

void SettingsPanel::_refresh_key_visibility_button() {
    _key_toggle->setText(q(_t(_key->echoMode() == QLineEdit::Password ? "ai_key_show" : "ai_key_hide")));
}

void SettingsPanel::_set_status(QLabel* label, const std::string& text, const std::string& colour) {
    label->setText(q(text));
    label->setProperty("colour", q(colour));
    label->setStyleSheet(q(css_label(colour, label == _feedback ? 13 : 11)));
}

void SettingsPanel::_style_key_entry(const std::string& outline) {
    _key->setStyleSheet(q("QLineEdit{background:" + _palette.input_bg + ";color:" + _palette.text +
                          ";border:1px solid " + outline +
                          ";border-radius:6px;padding:4px 8px;lineedit-password-character:42;}"));
    _key->setProperty("outline", q(outline));
}

void SettingsPanel::_schedule_validation(int delay_ms) {
    if (_pending) _scheduler->cancel(*_pending);
    QPointer<SettingsPanel> guard(this);
    _pending = _scheduler->schedule(delay_ms, [guard] {
        if (guard) guard->_validate_key_now();
    });
}

void SettingsPanel::_clear_verdict() {
    _verdict = Verdict::ABSENT;
    _check_mark->setText({});
    _style_key_entry(_palette.border);
    _set_status(_key_status, "", _palette.text_dim);
}

void SettingsPanel::_validate_key_now() {
    _pending.reset();
    const std::string key = trim(stdstr(_key->text()));
    const std::string id = _provider_id();
    // A base URL belongs to the provider it was typed for; Gemini never takes one.
    const std::string base = id == "gemini" ? std::string() : trim(stdstr(_base_url->text()));

    if (key.empty()) {
        ++_seq;
        _verdict = Verdict::INVALID;
        _check_mark->setText({});
        _style_key_entry(_palette.border);
        _set_status(_key_status, _t("ai_key_valid_empty"), _palette.text_dim);
        return;
    }
    std::optional<std::string> refused = key_input_problem(key);
    if (!refused && !base_url_acceptable(base)) refused = "ai_base_url_bad";
    if (refused) {
        // Nothing is sent: the key or the address would be mangled on the way.
        ++_seq;
        _verdict = Verdict::INVALID;
        _check_mark->setText({});
        _style_key_entry(*refused == "ai_base_url_bad" ? _palette.border : _palette.critical);
        if (*refused == "ai_base_url_bad") {
            _base_url->setProperty("bad", true);
            repolish(_base_url);
            _set_status(_key_status, "", _palette.text_dim);
            _set_status(_base_url_status, _t(*refused), _palette.critical);
        } else {
            _set_status(_key_status, _t(*refused), _palette.critical);
        }
        return;
    }

    const std::uint64_t seq = ++_seq;
    _set_status(_base_url_status, "", _palette.text_dim);
    _set_status(_key_status, _t("ai_key_validating"), _palette.text_dim);
    _check_mark->setText({});
    QPointer<SettingsPanel> guard(this);
    _seams.check_key(KeyCheckRequest{id, key, base}, [guard, seq](bool valid, std::string detail) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, seq, valid, detail = std::move(detail)] {
                if (guard) guard->_apply_key_validation(seq, valid, detail);
            },
            Qt::QueuedConnection);
    });
}

void SettingsPanel::_apply_key_validation(std::uint64_t seq, bool valid, const std::string& detail) {
    if (seq != _seq) return;
    _verdict = valid ? Verdict::VALID : Verdict::INVALID;
    KeyCheckLine line = key_check_line(_lang, valid, detail);
    if (valid) {
        _check_mark->setText(q(_t("ai_key_check_mark")));
        _style_key_entry(_palette.success);
        _set_status(_key_status, line.text, _palette.success);
    } else if (detail == "base_url") {
        // The address was refused, not the key: the message goes under the address.
        _check_mark->setText({});
        _style_key_entry(_palette.border);
        _set_status(_key_status, "", _palette.text_dim);
        _set_status(_base_url_status, _t("ai_base_url_bad"), _palette.critical);
    } else {
        _check_mark->setText({});
        _style_key_entry(_palette.critical);
        _set_status(_key_status, line.text, _palette.critical);
    }
}

void SettingsPanel::_show_verdict() {
    const bool key_empty = trim(stdstr(_key->text())).empty();
    switch (_verdict) {
        case Verdict::VALID:
            _check_mark->setText(q(_t("ai_key_check_mark")));
            _style_key_entry(_palette.success);
            _set_status(_key_status, _t("ai_key_valid_ok"), _palette.success);
            break;
        case Verdict::INVALID:
            _check_mark->setText({});
            _style_key_entry(key_empty ? _palette.border : _palette.critical);
            _set_status(_key_status, _t(key_empty ? "ai_key_valid_empty" : "ai_key_valid_fail"),
                        key_empty ? _palette.text_dim : _palette.critical);
            break;
        case Verdict::ABSENT:
            _style_key_entry(_palette.border);
            _set_status(_key_status, stdstr(_key_status->text()), _palette.text_dim);
            break;
    }
}

void SettingsPanel::_save() {
    const std::string key = trim(stdstr(_key->text()));
    const std::string id = _provider_id();
    const std::string base = trim(stdstr(_base_url->text()));

    // Refused input stops the whole save: the controller never sees half a table.
    std::optional<std::string> refused = key_input_problem(key);
    if (!refused && id != "gemini" && !base_url_acceptable(base)) {
        refused = "ai_base_url_bad";
        _base_url->setProperty("bad", true);
        repolish(_base_url);
    }
    if (refused) {
        _set_status(*refused == "ai_base_url_bad" ? _base_url_status : _key_status, _t(*refused), _palette.critical);
        if (*refused != "ai_base_url_bad") _style_key_entry(_palette.critical);
        _feedback_colour_role = "critical";
        _set_status(_feedback, _t("settings_not_saved"), _palette.critical);
        return;
    }

    config::Settings edited = _settings;
    edited.theme = config::theme_from(stdstr(_theme->currentText()));
    edited.language = config::language_from(stdstr(_language->currentText()));
    edited.ai.provider = ai::provider_from_id(id).value_or(ai::ProviderId::GEMINI);
    edited.ai.model = trim(stdstr(_model->currentText()));
    edited.ai.api_key = key;
    if (id == "gemini") {
        edited.ai.base_url.clear();
        edited.ai.gemini_api_key = key;
    } else {
        edited.ai.base_url = base;
    }
    edited.presentmon_enabled = _presentmon->isChecked();
    edited.lhm_kernel = _lhm_kernel->isChecked();
    _desktop_card->fill(edited);
    _overlay_card->fill(edited);

    QPointer<SettingsPanel> guard(this);
    _save_started = false;
    try {
        if (_on_save) _on_save(edited);
    } catch (const std::exception& e) {
        // A file-system error of the store; its text names paths, never a key.
        common::log_caught("settings page save");
        if (guard) save_finished(std::string(e.what()));
        return;
    }
    if (!guard || _save_started) return;
    _show_saved();
}

void SettingsPanel::_show_saved() {
    _feedback_colour_role = "success";
    _set_status(_feedback, _t("saved"), _palette.success);
    _refresh_storage_line();
    _schedule_validation(100);
}

void SettingsPanel::save_started() {
    _save_started = true;
    _save_pending = true;
    _save_btn->setEnabled(false);
    // A key goes to the desktop keyring, which may first ask for its password.
    const bool keyring =
        !trim(stdstr(_key->text())).empty() && _seams.secret_store() == platform::SecretStore::SECRET_SERVICE;
    _feedback_colour_role = "text_dim";
    _set_status(_feedback, _t(keyring ? "settings_waiting_keyring" : "settings_saving"), _palette.text_dim);
}

void SettingsPanel::save_finished(const std::optional<std::string>& error) {
    _save_pending = false;
    _save_btn->setEnabled(true);
    if (error) {
        _feedback_colour_role = "critical";
        _set_status(_feedback, _t("settings_save_failed") + ": " + *error, _palette.critical);
        return;
    }
    _show_saved();
}

void SettingsPanel::set_admin_status(const std::string& message, bool error) {
    _set_status(_admin_status, message, error ? _palette.critical : _palette.text_dim);
}

void SettingsPanel::set_update_status(const std::string& message, bool error) {
    std::string role = error ? "critical" : message == _t("update_up_to_date") ? "success" : "text_dim";
    _update_status_colour_role = role;
    const std::string& colour = role == "critical"  ? _palette.critical
                                : role == "success" ? _palette.success
                                                    : _palette.text_dim;
    _set_status(_update_status, message, colour);
}

void SettingsPanel::_open(const std::string& url) {
    if (_seams.open_url) _seams.open_url(url);
}

void SettingsPanel::_open_gemini_page() {
    std::string url = trim(_t("ai_gemini_url"));
    if (url.empty() || url == "ai_gemini_url") url = GEMINI_KEY_PAGE;
    _open(url);
}

void SettingsPanel::_open_key_hint() {
    if (_key_hint_address)
        _open(*_key_hint_address);
    else if (_provider_id() == "gemini")
        _open_gemini_page();
}

void SettingsPanel::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    const ThemePalette& p = _palette;
    const std::string sheet =
        "#settings_panel, #settings_scroll, #settings_content{background:transparent;}"
        "QScrollArea{border:none;}"
        "#settings_card, #settings_safe_card, #settings_update_card{background:" +
        p.card +
        ";border-radius:14px;}"
        "QLabel{color:" +
        p.text +
        ";background:transparent;}"
        "QLabel[dim=\"true\"]{color:" +
        p.text_dim +
        ";}"
        "#settings_title{font-size:28px;font-weight:bold;}"
        "#settings_desc{font-size:13px;}"
        "#cap_theme, #cap_language, #cap_provider, #cap_model, #cap_key, #cap_base_url{font-size:13px;}"
        "#base_url_hint, #free_tier_hint, #presentmon_hint, #lhm_kernel_hint{font-size:11px;}"
        "#safe_title, #update_title{font-size:16px;font-weight:bold;}"
        "#safe_desc, #update_desc{font-size:12px;}"
        "#check_mark{color:" +
        p.success + ";font-size:18px;font-weight:bold;}" + stdstr(combo_style(p)) +
        "QLineEdit{background:" + p.input_bg + ";color:" + p.text + ";border:1px solid " + p.border +
        ";border-radius:6px;padding:4px 8px;}"
        "QLineEdit:disabled{color:" +
        p.text_dim +
        ";}"
        "QLineEdit[bad=\"true\"]{border:1px solid " +
        p.critical +
        ";}"
        "QPushButton[kind=\"primary\"]{background:" +
        p.accent + ";color:" + accent_text(p) +
        ";border:none;border-radius:6px;padding:6px 18px;font-weight:bold;}"
        "QPushButton[kind=\"primary\"]:hover{background:" +
        p.accent_hover +
        ";}"
        "QPushButton[kind=\"outline\"]{background:transparent;color:" +
        p.text_dim + ";border:1px solid " + p.border +
        ";border-radius:6px;padding:2px 8px;}"
        "QPushButton[kind=\"outline\"]:hover{background:" +
        p.card_hover +
        ";}"
        "QPushButton[kind=\"outline_text\"]{background:transparent;color:" +
        p.text + ";border:1px solid " + p.border +
        ";border-radius:6px;padding:4px 14px;}"
        "QPushButton[kind=\"outline_text\"]:hover{background:" +
        p.card_hover +
        ";}"
        "QPushButton[kind=\"link\"]{background:transparent;color:" +
        p.accent +
        ";border:none;text-align:left;padding:0 6px;font-size:12px;}"
        "QPushButton[kind=\"link\"]:hover{background:" +
        p.card_hover +
        ";}"
        "QCheckBox{color:" +
        p.text +
        ";spacing:10px;font-size:13px;}"
        "QCheckBox::indicator{width:34px;height:16px;border-radius:9px;background:" +
        p.input_bg + ";border:1px solid " + p.text_dim +
        ";}"
        "QCheckBox::indicator:checked{background:" +
        p.accent + ";border:1px solid " + p.accent + ";}";
    setStyleSheet(q(sheet));
    if (_desktop_card) _desktop_card->configure_palette(p);
    if (_overlay_card) _overlay_card->configure_palette(p);
    if (_building) return;
    _refresh_key_hint();
    // The update status line returns to the dim colour; the feedback line keeps its role.
    _update_status_colour_role = "text_dim";
    _set_status(_update_status, stdstr(_update_status->text()), p.text_dim);
    _set_status(_feedback, stdstr(_feedback->text()),
                _feedback_colour_role == "critical"   ? p.critical
                : _feedback_colour_role == "text_dim" ? p.text_dim
                                                      : p.success);
    _set_status(_base_url_status, stdstr(_base_url_status->text()), p.critical);
    _refresh_storage_line();
    _show_verdict();
}

void SettingsPanel::set_settings(config::Settings settings) {
    _settings = std::move(settings);
    if (_desktop_card) _desktop_card->load(_settings);
    if (_overlay_card) _overlay_card->load(_settings);
}

void SettingsPanel::amend_settings(const std::function<void(config::Settings&)>& change) {
    if (change) change(_settings);
}

void SettingsPanel::update_language(const std::string& lang) {
    _lang = lang;
    if (_desktop_card) _desktop_card->update_language(lang);
    if (_overlay_card) _overlay_card->update_language(lang);
    _title->setText(q(_t("settings_title")));
    _desc->setText(q(_t("settings_desc")));
    _tour_btn->setText(q(_t("tour_replay")));
    _cap_theme->setText(q(_t("theme")));
    _cap_language->setText(q(_t("language")));
    _cap_provider->setText(q(_t("ai_provider")));
    _cap_model->setText(q(_t("ai_model")));
    _cap_key->setText(q(_t("ai_api_key")));
    _cap_base_url->setText(q(_t("ai_base_url")));
    // Each field is named by its caption for screen readers and Tab users.
    _key->setAccessibleName(q(_t("ai_api_key")));
    _base_url->setAccessibleName(q(_t("ai_base_url")));
    _theme->setAccessibleName(q(_t("theme")));
    _language->setAccessibleName(q(_t("language")));
    _provider->setAccessibleName(q(_t("ai_provider")));
    _model->setAccessibleName(q(_t("ai_model")));
    _validate_btn->setText(q(_t("ai_key_validate")));
    _refresh_key_visibility_button();
    _save_btn->setText(q(_t("save")));
    _refresh_key_hint();
    _refresh_base_url_hint();
    _free_tier_hint->setText(q(_t("ai_free_tier_hint")));
    _gemini_link->setText(q(_t("ai_gemini_link")));
    _gemini_link->setVisible(_provider_id() == "gemini");
    const bool windows_tools = _seams.elevation_exists();
    _safe_title->setText(q(_t("settings_safe_title")));
    _safe_desc->setText(q(_t(windows_tools ? "settings_safe_desc" : "settings_safe_desc_linux")));
    _presentmon->setText(q(_t("presentmon_enable")));
    _presentmon_hint->setText(q(_t("presentmon_hint")));
    _lhm_kernel->setText(q(_t("lhm_kernel_enable")));
    _lhm_kernel_hint->setText(q(_t("lhm_kernel_hint")));
    _admin_btn->setText(q(_t(windows_tools ? "run_as_admin" : "run_as_root")));
    _update_title->setText(q(_t("update_section_title")));
    _update_desc->setText(q(_t("update_section_desc")));
    _update_btn->setText(q(_t("update_check_btn")));
    _refresh_storage_line();
    if (_verdict != Verdict::ABSENT) _show_verdict();
}

}  // namespace velmora::ui
