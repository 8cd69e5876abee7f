#pragma once
// Stored analyses: period filter, paging, export. (Stub: filled in by its own work.)
#include <functional>
#include <string>

#include <QFrame>
#include <QLabel>

#include "ai/history.hpp"
#include "ui/theme.hpp"

namespace velmora::ui {

class HistoryPanel : public QFrame {
    Q_OBJECT
public:
    HistoryPanel(QWidget* content, const ThemePalette& palette, const std::string& lang,
               ai::AnalysisHistory& history, std::function<void()> on_clear);

    // Re-reads the history's records and redraws the current page.
    void refresh();
    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

private:
    ThemePalette _palette;
    std::string _lang;
    ai::AnalysisHistory& _history;
    std::function<void()> _on_clear;
    QLabel* _title;
};

}  // namespace velmora::ui
