#include "ui/widgets/overlay_switch.hpp"

#include "i18n/strings.hpp"
#include "ui/ui_log.hpp"

namespace velmora::ui {

OverlaySwitch::OverlaySwitch(QWidget* parent, const ThemePalette& palette, const std::string& lang, bool shown,
                             Toggled on_toggled)
    : QCheckBox(parent), _palette(palette), _lang(lang) {
    setObjectName("overlaySwitch");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setChecked(shown);
    connect(this, &QCheckBox::toggled, this, [cb = std::move(on_toggled)](bool on) {
        run_guarded("overlay switch", [&] {
            if (cb) cb(on);
        });
    });
    update_language(lang);
    configure_palette(palette);
}

void OverlaySwitch::update_language(const std::string& lang) {
    _lang = lang;
    setText(qstr(i18n::t(_lang, "overlay_switch")));
    setToolTip(qstr(i18n::t(_lang, "overlay_switch_tip")));
}

void OverlaySwitch::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    setStyleSheet(QStringLiteral("QCheckBox#overlaySwitch { color: %1; background: transparent; padding: 6px 4px; }")
                      .arg(qstr(_palette.text_dim)));
}

}  // namespace velmora::ui
