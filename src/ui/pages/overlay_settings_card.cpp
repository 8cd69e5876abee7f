#include "ui/pages/overlay_settings_card.hpp"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "telemetry/overlay_state.hpp"
#include "ui/ui_log.hpp"

namespace velmora::ui {

namespace {

constexpr int MAX_FPS_LIMIT = 1000;  // FPS; the probe ignores limits above

// The limit a stored entry asks for, as the box shows it: whole FPS, 0 for
// none or for a value the probe would not apply.
int shown_limit(const config::OverlayGame& game) {
    if (!game.fps_limit) return 0;
    const double v = *game.fps_limit;
    if (!(v >= 1.0 && v <= MAX_FPS_LIMIT)) return 0;
    return static_cast<int>(std::lround(v));
}

}  // namespace

OverlaySettingsCard::OverlaySettingsCard(QWidget* parent, const ThemePalette& palette, const std::string& lang,
                                         const config::Settings& settings)
    : QFrame(parent), _lang(lang) {
    setObjectName("settings_overlay_card");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 18);
    col->setSpacing(8);
    _title = new QLabel(this);
    _title->setObjectName("overlay_games_title");
    col->addWidget(_title);
    _desc = new QLabel(this);
    _desc->setObjectName("overlay_games_desc");
    _desc->setProperty("dim", true);
    _desc->setWordWrap(true);
    col->addWidget(_desc);
    _none = new QLabel(this);
    _none->setObjectName("overlay_games_none");
    _none->setProperty("dim", true);
    col->addWidget(_none);
    _rows_box = new QVBoxLayout();
    _rows_box->setSpacing(4);
    col->addLayout(_rows_box);

    auto* add_row = new QHBoxLayout();
    _name = new QLineEdit(this);
    _name->setObjectName("overlay_game_name");
    _name->setMaxLength(static_cast<int>(telemetry::OVERLAY_GAME_NAME_BYTES));
    add_row->addWidget(_name, 1);
    _add = new QPushButton(this);
    _add->setObjectName("overlay_game_add");
    _add->setProperty("kind", "outline_text");
    _add->setCursor(Qt::PointingHandCursor);
    add_row->addWidget(_add);
    col->addLayout(add_row);
    _error = new QLabel(this);
    _error->setObjectName("overlay_game_error");
    _error->setWordWrap(true);
    _error->hide();
    col->addWidget(_error);
    connect(_add, &QPushButton::clicked, this,
            [this] { run_guarded("overlay game add", [this] { add_from_field(); }); });
    connect(_name, &QLineEdit::returnPressed, this,
            [this] { run_guarded("overlay game add", [this] { add_from_field(); }); });
    connect(_name, &QLineEdit::textEdited, this, [this] { _show_error(""); });

    load(settings);
    update_language(lang);
    configure_palette(palette);
}

void OverlaySettingsCard::load(const config::Settings& settings) {
    while (!_rows.empty()) _remove_row(_rows.back().widget);
    for (const config::OverlayGame& game : settings.overlay_games) _add_row(game, true);
    _refresh_empty_line();
}

void OverlaySettingsCard::fill(config::Settings& settings) const {
    std::vector<config::OverlayGame> games;
    for (const Row& row : _rows) {
        config::OverlayGame game = row.stored;
        game.overlay = row.overlay->isChecked();
        // An untouched limit keeps the stored value (decimals, or one the probe skips).
        if (row.limit_shown < 0 || row.limit->value() != row.limit_shown) game.fps_limit = row.limit->value();
        games.push_back(std::move(game));
    }
    settings.overlay_games = std::move(games);
}

bool OverlaySettingsCard::add_from_field() {
    const std::string name = common::trim(stdstr(_name->text()));
    if (auto problem = telemetry::overlay_game_name_problem(name)) {
        _show_error(*problem);
        return false;
    }
    const bool taken = std::any_of(_rows.begin(), _rows.end(), [&](const Row& r) { return r.name == name; });
    if (taken) {
        _show_error("overlay_game_taken");
        return false;
    }
    if (_rows.size() >= telemetry::OVERLAY_MAX_GAMES) {
        _show_error("overlay_game_full");
        return false;
    }
    config::OverlayGame added;
    added.process_name = name;
    _add_row(added, false);
    _rows.back().overlay->setChecked(true);  // the reason to add a game
    _name->clear();
    _show_error("");
    _refresh_empty_line();
    return true;
}

std::vector<std::string> OverlaySettingsCard::games() const {
    std::vector<std::string> out;
    for (const Row& r : _rows) out.push_back(r.name);
    return out;
}

std::string OverlaySettingsCard::error() const { return _error->isHidden() ? std::string() : stdstr(_error->text()); }

void OverlaySettingsCard::_add_row(const config::OverlayGame& stored, bool loaded) {
    const std::string& name = stored.process_name;
    Row row;
    row.name = name;
    row.stored = stored;
    row.widget = new QWidget(this);
    row.widget->setObjectName("overlay_game_row");
    row.widget->setProperty("game", qstr(name));
    auto* line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 0, 0, 0);
    row.label = new QLabel(qstr(name), row.widget);
    row.label->setObjectName("overlay_game_label");
    line->addWidget(row.label, 1);
    row.overlay = new QCheckBox(row.widget);
    row.overlay->setObjectName("overlay_game_overlay");
    row.overlay->setChecked(stored.overlay);
    line->addWidget(row.overlay);
    row.limit_caption = new QLabel(row.widget);
    row.limit_caption->setProperty("dim", true);
    line->addWidget(row.limit_caption);
    row.limit = new QSpinBox(row.widget);
    row.limit->setObjectName("overlay_game_fps");
    row.limit->setRange(0, MAX_FPS_LIMIT);
    row.limit->setSuffix(QStringLiteral(" FPS"));
    if (loaded) {
        row.limit_shown = shown_limit(stored);
        row.limit->setValue(row.limit_shown);
    }
    line->addWidget(row.limit);
    row.remove = new QPushButton(row.widget);
    row.remove->setObjectName("overlay_game_remove");
    row.remove->setProperty("kind", "outline");
    row.remove->setCursor(Qt::PointingHandCursor);
    line->addWidget(row.remove);
    QWidget* widget = row.widget;
    connect(row.remove, &QPushButton::clicked, this, [this, widget] {
        run_guarded("overlay game remove", [&] {
            _remove_row(widget);
            _refresh_empty_line();
        });
    });
    _retranslate_row(row);
    _rows_box->addWidget(row.widget);
    _rows.push_back(std::move(row));
}

void OverlaySettingsCard::_remove_row(QWidget* widget) {
    auto it = std::find_if(_rows.begin(), _rows.end(), [&](const Row& r) { return r.widget == widget; });
    if (it == _rows.end()) return;
    _rows.erase(it);
    // Later: the click that asked for it is still being delivered to its button.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void OverlaySettingsCard::_retranslate_row(Row& row) {
    row.overlay->setText(qstr(i18n::t(_lang, "overlay_game_overlay")));
    row.limit_caption->setText(qstr(i18n::t(_lang, "overlay_game_fps_limit")));
    row.limit->setSpecialValueText(qstr(i18n::t(_lang, "overlay_fps_off")));
    row.remove->setText(qstr(i18n::t(_lang, "overlay_game_remove")));
}

void OverlaySettingsCard::_show_error(const std::string& key) {
    _error_key = key;
    _error->setText(key.empty() ? QString() : qstr(i18n::t(_lang, key)));
    _error->setVisible(!key.empty());
}

void OverlaySettingsCard::_refresh_empty_line() { _none->setVisible(_rows.empty()); }

void OverlaySettingsCard::update_language(const std::string& lang) {
    _lang = lang;
    _title->setText(qstr(i18n::t(lang, "overlay_games_title")));
    _desc->setText(qstr(i18n::t(lang, "overlay_games_desc")));
    _none->setText(qstr(i18n::t(lang, "overlay_games_none")));
    _name->setPlaceholderText(qstr(i18n::t(lang, "overlay_game_placeholder")));
    _add->setText(qstr(i18n::t(lang, "overlay_game_add")));
    for (Row& row : _rows) _retranslate_row(row);
    if (!_error_key.empty()) _show_error(_error_key);
}

void OverlaySettingsCard::configure_palette(const ThemePalette& p) {
    setStyleSheet(qstr("#settings_overlay_card{background:" + p.card +
                       ";border-radius:14px;}"
                       "#overlay_games_title{font-size:16px;font-weight:bold;}"
                       "#overlay_games_desc, #overlay_games_none{font-size:12px;}"
                       "#overlay_game_error{font-size:12px;color:" +
                       p.critical +
                       ";}"
                       "QSpinBox{background:" +
                       p.input_bg + ";color:" + p.text + ";border:1px solid " + p.border +
                       ";border-radius:6px;padding:2px 6px;}"));
}

}  // namespace velmora::ui
