#pragma once
// The settings page's desktop card: close to tray, start minimised, start
// with the session, and which notifications go out. It edits the settings
// the page saves; the controller applies (and may refuse) what they hold.
#include <string>

#include <QFrame>

#include "config/settings.hpp"
#include "ui/theme.hpp"

class QCheckBox;
class QLabel;

namespace velmora::ui {

class DesktopSettingsCard final : public QFrame {
    Q_OBJECT
public:
    DesktopSettingsCard(QWidget* parent, const ThemePalette& palette, const std::string& lang,
                        const config::Settings& settings);

    void load(const config::Settings& settings);
    // Writes the switches into `settings`.
    void fill(config::Settings& settings) const;
    void update_language(const std::string& lang);
    // The controller's word on the last save (a refused switch); empty hides it.
    void show_note(const std::string& text);
    std::string note() const;
    void configure_palette(const ThemePalette& palette);

private:
    struct Switch {
        const char* name;  // the box's object name and the key of its text
        bool config::Settings::*field;
        QCheckBox* box;
    };
    std::string _lang;
    QLabel* _title = nullptr;
    QLabel* _notify_caption = nullptr;
    QLabel* _note = nullptr;
    Switch _switches[6];
};

}  // namespace velmora::ui
