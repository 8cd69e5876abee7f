#pragma once
// The settings page's card for each game's in-game overlay and frame
// limiter, keyed by the game's executable name as the frame probe reads it
// at the game's start. It edits the settings the page saves;
// nothing reaches a game before that save.
#include <string>
#include <vector>

#include <QFrame>

#include "config/settings.hpp"
#include "ui/theme.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace velmora::ui {

class OverlaySettingsCard final : public QFrame {
    Q_OBJECT
public:
    OverlaySettingsCard(QWidget* parent, const ThemePalette& palette, const std::string& lang,
                        const config::Settings& settings);

    void load(const config::Settings& settings);
    // Writes the per-game table into `settings`, keeping what each entry
    // holds beside the two switches (its corner).
    void fill(config::Settings& settings) const;
    void update_language(const std::string& lang);
    void configure_palette(const ThemePalette& palette);

    // Adds the game named in the entry field, or says next to it why not.
    bool add_from_field();
    std::vector<std::string> games() const;
    std::string error() const;

private:
    struct Row {
        std::string name;
        config::OverlayGame stored;  // the entry as loaded (empty for a new game)
        int limit_shown = -1;        // FPS the box showed on load; -1: added since
        QWidget* widget = nullptr;
        QLabel* label = nullptr;
        QCheckBox* overlay = nullptr;
        QLabel* limit_caption = nullptr;
        QSpinBox* limit = nullptr;
        QPushButton* remove = nullptr;
    };
    void _add_row(const config::OverlayGame& stored, bool loaded);
    void _remove_row(QWidget* widget);
    void _retranslate_row(Row& row);
    void _show_error(const std::string& key);
    void _refresh_empty_line();

    std::string _lang;
    std::string _error_key;
    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
    QLabel* _none = nullptr;
    QVBoxLayout* _rows_box = nullptr;
    QLineEdit* _name = nullptr;
    QPushButton* _add = nullptr;
    QLabel* _error = nullptr;
    std::vector<Row> _rows;
};

}  // namespace velmora::ui
