#include "ui/pages/ai_console.hpp"

#include <QVBoxLayout>

#include "i18n/strings.hpp"

namespace velmora::ui {

AiConsole::AiConsole(QWidget* content, const ThemePalette& palette, const std::string& lang,
                     std::function<void(const std::string&)> on_chat, std::function<void()> on_open_settings)
    : QFrame(content), _palette(palette), _lang(lang), _on_chat(std::move(on_chat)),
      _on_open_settings(std::move(on_open_settings)) {
    auto* layout = new QVBoxLayout(this);
    _title = new QLabel(qstr(i18n::t(_lang, "ai_console")), this);
    layout->addWidget(_title);
    layout->addStretch(1);
}

void AiConsole::append_message(const std::string&, const std::string&, const std::optional<std::string>&) {}
void AiConsole::set_enabled(bool) {}
void AiConsole::set_api_key_configured(bool) {}
void AiConsole::configure_palette(const ThemePalette& palette) { _palette = palette; }

void AiConsole::update_language(const std::string& lang) {
    _lang = lang;
    _title->setText(qstr(i18n::t(_lang, "ai_console")));
}

}  // namespace velmora::ui
