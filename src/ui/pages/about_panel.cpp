#include "ui/pages/about_panel.hpp"

#include <QVBoxLayout>

#include "i18n/strings.hpp"

namespace velmora::ui {

AboutPanel::AboutPanel(QWidget* content, const ThemePalette& palette, const std::string& lang)
    : QFrame(content), _palette(palette), _lang(lang) {
    auto* layout = new QVBoxLayout(this);
    _title = new QLabel(qstr(i18n::t(_lang, "about_title")), this);
    layout->addWidget(_title);
    layout->addStretch(1);
}

void AboutPanel::configure_palette(const ThemePalette& palette) { _palette = palette; }

void AboutPanel::update_language(const std::string& lang) {
    _lang = lang;
    _title->setText(qstr(i18n::t(_lang, "about_title")));
}

}  // namespace velmora::ui
