#include "ui/pages/settings_panel.hpp"

#include <QVBoxLayout>

#include "i18n/strings.hpp"

namespace velmora::ui {

SettingsPanel::SettingsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang,
                             config::Config config, SaveFn on_save, std::function<void()> on_replay_tour,
                             std::function<void()> on_request_admin, std::function<void()> on_check_updates)
    : QFrame(content), _palette(palette), _lang(lang), _config(std::move(config)), _on_save(std::move(on_save)),
      _on_replay_tour(std::move(on_replay_tour)), _on_request_admin(std::move(on_request_admin)),
      _on_check_updates(std::move(on_check_updates)) {
    auto* layout = new QVBoxLayout(this);
    _title = new QLabel(qstr(i18n::t(_lang, "settings_title")), this);
    _status = new QLabel(this);
    layout->addWidget(_title);
    layout->addWidget(_status);
    layout->addStretch(1);
}

void SettingsPanel::set_update_status(const std::string& text, bool) { _status->setText(qstr(text)); }
void SettingsPanel::configure_palette(const ThemePalette& palette) { _palette = palette; }

void SettingsPanel::update_language(const std::string& lang) {
    _lang = lang;
    _title->setText(qstr(i18n::t(_lang, "settings_title")));
}

}  // namespace velmora::ui
