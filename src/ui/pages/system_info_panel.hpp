#pragma once
// The hardware inventory and its exports. (Stub: filled in by its own work.)
#include <functional>
#include <string>

#include <QFrame>
#include <QLabel>

#include "ui/theme.hpp"

namespace velmora::ui {

class SystemInfoPanel : public QFrame {
    Q_OBJECT
public:
    SystemInfoPanel(QWidget* content, const ThemePalette& palette, const std::string& lang);

    // Starts the inventory read the first time; later calls do nothing.
    void ensure_loaded();
    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

private:
    ThemePalette _palette;
    std::string _lang;
    QLabel* _title;
};

}  // namespace velmora::ui
