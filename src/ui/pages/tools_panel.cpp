#include "ui/pages/tools_panel.hpp"

#include <QVBoxLayout>

#include "i18n/strings.hpp"

namespace velmora::ui {

ToolsPanel::ToolsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang,
           std::function<void(const std::string& kind, const std::string& source, const std::string& text)> on_history)
    : QFrame(content), _palette(palette), _lang(lang), _on_history(std::move(on_history)) {
    auto* layout = new QVBoxLayout(this);
    _title = new QLabel(qstr(i18n::t(_lang, "tools_title")), this);
    layout->addWidget(_title);
    layout->addStretch(1);
}

void ToolsPanel::configure_palette(const ThemePalette& palette) { _palette = palette; }

void ToolsPanel::update_language(const std::string& lang) {
    _lang = lang;
    _title->setText(qstr(i18n::t(_lang, "tools_title")));
}

}  // namespace velmora::ui
