#include "ui/pages/desktop_settings_card.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "i18n/strings.hpp"

namespace velmora::ui {

DesktopSettingsCard::DesktopSettingsCard(QWidget* parent, const ThemePalette& palette, const std::string& lang,
                                         const config::Settings& settings)
    : QFrame(parent),
      _lang(lang),
      _switches{{"close_to_tray", &config::Settings::close_to_tray, nullptr},
                {"start_minimized", &config::Settings::start_minimized, nullptr},
                {"start_with_session", &config::Settings::start_with_session, nullptr},
                {"notify_session_summary", &config::Settings::notify_session_summary, nullptr},
                {"notify_alerts_hidden", &config::Settings::notify_alerts_hidden, nullptr},
                {"notify_diagnosis_hidden", &config::Settings::notify_diagnosis_hidden, nullptr}} {
    setObjectName("settings_desktop_card");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 18);
    col->setSpacing(8);
    _title = new QLabel(this);
    _title->setObjectName("desktop_title");
    col->addWidget(_title);
    for (std::size_t i = 0; i < std::size(_switches); ++i) {
        if (i == 3) {
            _notify_caption = new QLabel(this);
            _notify_caption->setObjectName("desktop_notify_caption");
            _notify_caption->setProperty("dim", true);
            col->addWidget(_notify_caption);
        }
        _switches[i].box = new QCheckBox(this);
        _switches[i].box->setObjectName(_switches[i].name);
        col->addWidget(_switches[i].box);
    }
    _note = new QLabel(this);
    _note->setObjectName("desktop_note");
    _note->setWordWrap(true);
    _note->hide();
    col->addWidget(_note);
    load(settings);
    update_language(lang);
    configure_palette(palette);
}

void DesktopSettingsCard::load(const config::Settings& settings) {
    for (const Switch& s : _switches) s.box->setChecked(settings.*s.field);
}

void DesktopSettingsCard::fill(config::Settings& settings) const {
    for (const Switch& s : _switches) settings.*s.field = s.box->isChecked();
}

void DesktopSettingsCard::update_language(const std::string& lang) {
    _lang = lang;
    _title->setText(qstr(i18n::t(lang, "desktop_settings_title")));
    _notify_caption->setText(qstr(i18n::t(lang, "desktop_notify_caption")));
    for (const Switch& s : _switches) s.box->setText(qstr(i18n::t(lang, s.name)));
}

void DesktopSettingsCard::show_note(const std::string& text) {
    _note->setText(qstr(text));
    _note->setVisible(!text.empty());
}

std::string DesktopSettingsCard::note() const { return _note->isHidden() ? std::string() : stdstr(_note->text()); }

void DesktopSettingsCard::configure_palette(const ThemePalette& p) {
    setStyleSheet(qstr("#settings_desktop_card{background:" + p.card +
                       ";border-radius:14px;}"
                       "#desktop_note{font-size:12px;color:" +
                       p.critical +
                       ";}"
                       "#desktop_title{font-size:16px;font-weight:bold;}"
                       "#desktop_notify_caption{font-size:12px;color:" +
                       p.text_dim + ";padding-top:6px;}"));
}

}  // namespace velmora::ui
