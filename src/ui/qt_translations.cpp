#include "ui/qt_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace velmora::ui {

bool apply_qt_translations(const std::string& lang, const QString& folder) {
    // One translator for the process, replaced at each switch; installing or
    // removing one makes every widget receive a LanguageChange event.
    static std::unique_ptr<QTranslator> current;
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (lang != "pt") return true;
    const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto translator = std::make_unique<QTranslator>();
    // "qtbase" holds the widgets' texts; "qt" is the meta catalogue of older layouts.
    for (const char* name : {"qtbase", "qt"}) {
        if (translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QString::fromLatin1(name), "_", where)) {
            QCoreApplication::installTranslator(translator.get());
            current = std::move(translator);
            return true;
        }
    }
    return false;
}

}  // namespace velmora::ui
