#pragma once
// Version, credits and contact. (Stub: filled in by its own work.)
#include <functional>
#include <string>

#include <QFrame>
#include <QLabel>

#include "ui/theme.hpp"

namespace velmora::ui {

class AboutPanel : public QFrame {
    Q_OBJECT
public:
    AboutPanel(QWidget* content, const ThemePalette& palette, const std::string& lang);

    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

private:
    ThemePalette _palette;
    std::string _lang;
    QLabel* _title;
};

}  // namespace velmora::ui
