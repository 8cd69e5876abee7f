#pragma once
// The window's live switch for the in-game overlay: shows or hides the panel
// that the frame probe draws in games started with VELMORA_OVERLAY=1 (or
// switched on per game). The game learns of it through the state Velmora
// publishes; nothing reaches into the game.
#include <functional>
#include <string>

#include <QCheckBox>

#include "ui/theme.hpp"

namespace velmora::ui {

class OverlaySwitch : public QCheckBox {
    Q_OBJECT
public:
    using Toggled = std::function<void(bool shown)>;
    OverlaySwitch(QWidget* parent, const ThemePalette& palette, const std::string& lang, bool shown,
                  Toggled on_toggled);
    void update_language(const std::string& lang);
    void configure_palette(const ThemePalette& palette);

private:
    ThemePalette _palette;
    std::string _lang;
};

}  // namespace velmora::ui
