#include "ui/pages/history_panel.hpp"

#include <QVBoxLayout>

#include "i18n/strings.hpp"

namespace velmora::ui {

HistoryPanel::HistoryPanel(QWidget* content, const ThemePalette& palette, const std::string& lang,
           ai::AnalysisHistory& history, std::function<void()> on_clear)
    : QFrame(content), _palette(palette), _lang(lang), _history(history), _on_clear(std::move(on_clear)) {
    auto* layout = new QVBoxLayout(this);
    _title = new QLabel(qstr(i18n::t(_lang, "history_title")), this);
    layout->addWidget(_title);
    layout->addStretch(1);
}

void HistoryPanel::refresh() {}
void HistoryPanel::configure_palette(const ThemePalette& palette) { _palette = palette; }

void HistoryPanel::update_language(const std::string& lang) {
    _lang = lang;
    _title->setText(qstr(i18n::t(_lang, "history_title")));
}

}  // namespace velmora::ui
