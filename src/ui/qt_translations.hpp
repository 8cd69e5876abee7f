#pragma once
// Qt's own texts (file dialogs, Yes/No buttons, context menus) in the
// window's language: the toolkit's translation catalogues, switched live.
#include <QString>
#include <string>

namespace velmora::ui {

// Installs Qt's translations for `lang` ("pt": Brazilian Portuguese; "en": none,
// Qt speaks English by itself) from `folder` (empty: Qt's own translations
// folder), replacing the previous ones. False when a catalogue for a non-English
// language was not found; Qt then speaks English.
bool apply_qt_translations(const std::string& lang, const QString& folder = {});

}  // namespace velmora::ui
