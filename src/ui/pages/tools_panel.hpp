#pragma once
// Network tools: the speed test and the advanced ping test. (Stub: filled in by its own work.)
#include <functional>
#include <string>

#include <QFrame>
#include <QLabel>

#include "ui/theme.hpp"

namespace velmora::ui {

class ToolsPanel : public QFrame {
    Q_OBJECT
public:
    ToolsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang,
               std::function<void(const std::string& kind, const std::string& source, const std::string& text)> on_history);

    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

private:
    ThemePalette _palette;
    std::string _lang;
    std::function<void(const std::string&, const std::string&, const std::string&)> _on_history;
    QLabel* _title;
};

}  // namespace velmora::ui
