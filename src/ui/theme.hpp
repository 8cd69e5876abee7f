#pragma once
// The colours of the window: two fixed palettes (dark and light), the toolkit's
// global appearance (Fusion, a QPalette and one application style sheet) and the
// computed severity colours of the dashboard (blue → red over 0..1).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QString>

class QWidget;

#include "config/settings.hpp"

namespace velmora::ui {

// Fifteen colours, each "#rrggbb" in lower case.
struct ThemePalette {
    std::string bg;            // main window and content background
    std::string sidebar;       // navigation sidebar background
    std::string card;          // cards, gauges, panels, active navigation entry
    std::string card_hover;    // hover of transparent buttons and navigation entries
    std::string border;        // outlines of entries and outlined buttons, gauge track
    std::string text;          // primary text
    std::string text_dim;      // descriptions, hints, captions
    std::string accent;        // filled buttons, links, active navigation
    std::string accent_hover;  // hover of accent buttons
    std::string success;       // good states
    std::string warning;       // warnings, per-game notes, partial status
    std::string critical;      // errors, bad network, critical status
    std::string metric_value;  // large metric numbers
    std::string input_bg;      // entries and option menus
    std::string console_bg;    // AI console text area

    bool operator==(const ThemePalette&) const = default;
};

// Text on accent-filled buttons of the dark theme.
inline constexpr const char* ACCENT_TEXT = "#111111";

// Text on accent- and critical-filled surfaces of `palette` (dark text on the
// dark theme's bright accent, white on the light theme's deep one).
std::string accent_text(const ThemePalette& palette);
// Behind a tip (AI console, history cards): a warm tint of the surface.
std::string tip_background(const ThemePalette& palette);

// Every text colour the window puts on a background of the palette, by where
// it appears; each pair must reach 4.5 : 1 (text of disabled controls is not
// among them).
struct ColourPair {
    std::string where;
    std::string text;
    std::string background;
};
std::vector<ColourPair> text_colour_pairs(const ThemePalette& palette);
// The contrast ratio of two "#rrggbb" colours (1 to 21).
double contrast_ratio(const std::string& a, const std::string& b);

// "dark" and "light"; there is no third palette.
const std::map<std::string, ThemePalette, std::less<>>& THEMES();

// The palette stored under `mode`; any other value (also "system") gives dark.
const ThemePalette& resolve_palette(std::string_view mode);

// Sets the toolkit's appearance: Fusion style, a QPalette and the application
// style sheet built from the palette of the mode ("dark", "light"; "system"
// follows the desktop; anything else counts as dark). Needs a QApplication.
void apply_application_theme(std::string_view theme);
inline void apply_application_theme(config::Theme theme) { apply_application_theme(config::to_string(theme)); }

// The toolkit's current appearance after apply_application_theme: "Dark" or "Light".
std::string appearance_mode();

// The palette name a theme setting resolves to: "dark" or "light"; "system"
// asks the toolkit (appearance_mode, compared case-insensitively).
std::string palette_mode_for(std::string_view theme);
inline std::string palette_mode_for(config::Theme theme) { return palette_mode_for(config::to_string(theme)); }

// True when the desktop's own palette (before the program set one) is dark.
bool desktop_prefers_dark();

// Asks the desktop again what "system" means (its palette or theme changed);
// true when the answer differs from the one in use.
bool refresh_desktop_theme();
// Where the desktop's dark-or-light answer comes from; empty: the platform
// theme's palette. Tests hand in their own desktop.
void set_desktop_dark_reader(std::function<bool()> reader);

// The palette as a QPalette and the application-wide style sheet.
QString application_style_sheet(const ThemePalette& palette);

// a + (b − a) × t, unclamped.
double lerp(double a, double b, double t);
// "#rrggbb" on the blue, cyan, green, yellow, orange, red gradient; ratio clamped to [0, 1].
std::string severity_color(double ratio);
// The same scale as text and rings on `palette`'s cards: the gradient above on
// the dark palette, deeper shades of the same hues on the light one.
std::string severity_color(double ratio, const ThemePalette& palette);
// Severity of a temperature in °C (0.0 when absent).
double temp_severity(std::optional<double> temp_c, double warn = 85.0, double crit = 95.0);
// Severity of a percentage (0.0 when absent): (clamp(pct, 0, 100) / 100)^0.85.
double load_severity(std::optional<double> pct);

// Qt conversions of palette colours and texts.
inline QColor qcolor(const std::string& hex) { return QColor(QString::fromStdString(hex)); }
inline QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string stdstr(const QString& s) { return s.toStdString(); }
// A widget that lies wholly on a flat surface of colour `surface` (a label
// inside a card's rounded outline) fills its own rect with that colour: it is
// then opaque, and a repaint of it no longer repaints the card and the window
// behind it. The pixels are the same.
void fill_as_surface(QWidget* widget, const std::string& surface);
// True for a palette whose background is dark.
bool is_dark(const ThemePalette& palette);

}  // namespace velmora::ui
