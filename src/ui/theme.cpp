#include "ui/theme.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include "common/text.hpp"

namespace velmora::ui {

namespace {

const ThemePalette DARK{
    "#0d0d0d", "#111111", "#1a1a1a", "#222222", "#2e2e2e", "#e8e8e8", "#8a8a8a", "#f5a623",
    "#ffb84d", "#3ddc84", "#ff8c00", "#ff4444", "#ffffff", "#141414", "#121212",
};
// Dim text, accent and the three states are deep enough to read as text on
// every light surface (4.5 : 1); accent fills carry white text.
const ThemePalette LIGHT{
    "#f3f4f6", "#ffffff", "#ffffff", "#f8fafc", "#e2e8f0", "#111827", "#4b5563", "#b45309",
    "#92400e", "#047857", "#c2410c", "#b91c1c", "#0f172a", "#f9fafb", "#f8fafc",
};

struct Stop {
    double pos;
    std::array<double, 3> rgb;
};
constexpr std::array<Stop, 6> GRADIENT{{
    {0.0, {59, 130, 246}},
    {0.25, {34, 211, 238}},
    {0.45, {52, 211, 153}},
    {0.65, {250, 204, 21}},
    {0.82, {249, 115, 22}},
    {1.0, {239, 68, 68}},
}};
// The same hues, deep enough for text on the light palette's white cards
// (4.5 : 1 at every point between two stops, not only at the stops).
constexpr std::array<Stop, 6> DEEP_GRADIENT{{
    {0.0, {29, 78, 216}},
    {0.25, {14, 116, 144}},
    {0.45, {4, 120, 87}},
    {0.65, {161, 98, 7}},
    {0.82, {194, 65, 12}},
    {1.0, {185, 28, 28}},
}};

std::string gradient_color(const std::array<Stop, 6>& gradient, double ratio);

// The toolkit's appearance setting and what "system" resolved to.
std::string g_mode = "dark";
std::optional<bool> g_desktop_dark;

std::function<bool()>& desktop_dark_reader() {
    static std::function<bool()> reader;
    return reader;
}

// The platform theme's own palette: an application palette with no role set
// resolves to it, so the program's palette steps aside for one read.
bool platform_palette_dark() {
    const QPalette ours = QGuiApplication::palette();
    QGuiApplication::setPalette(QPalette());
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    QGuiApplication::setPalette(ours);
    return dark;
}

// The desktop's palette, read once and again only when the desktop's theme changes.
bool read_desktop_dark() {
    if (!g_desktop_dark) g_desktop_dark = desktop_dark_reader() ? desktop_dark_reader()() : platform_palette_dark();
    return *g_desktop_dark;
}

QPalette make_qpalette(const ThemePalette& p) {
    QPalette q;
    const QColor bg = qcolor(p.bg), card = qcolor(p.card), text = qcolor(p.text), dim = qcolor(p.text_dim);
    q.setColor(QPalette::Window, bg);
    q.setColor(QPalette::WindowText, text);
    q.setColor(QPalette::Base, qcolor(p.input_bg));
    q.setColor(QPalette::AlternateBase, card);
    q.setColor(QPalette::Text, text);
    q.setColor(QPalette::Button, card);
    q.setColor(QPalette::ButtonText, text);
    q.setColor(QPalette::ToolTipBase, card);
    q.setColor(QPalette::ToolTipText, text);
    q.setColor(QPalette::PlaceholderText, dim);
    q.setColor(QPalette::BrightText, qcolor(p.critical));
    q.setColor(QPalette::Link, qcolor(p.accent));
    // The toolkit's own default accent for everything the program leaves alone:
    // a dark blue selection, as in the classic "dark-blue" widget theme.
    q.setColor(QPalette::Highlight, QColor("#1f6aa5"));
    q.setColor(QPalette::HighlightedText, QColor("#ffffff"));
    q.setColor(QPalette::Disabled, QPalette::Text, dim);
    q.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    q.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    return q;
}

}  // namespace

const std::map<std::string, ThemePalette, std::less<>>& THEMES() {
    static const std::map<std::string, ThemePalette, std::less<>> themes{{"dark", DARK}, {"light", LIGHT}};
    return themes;
}

const ThemePalette& resolve_palette(std::string_view mode) {
    const auto& themes = THEMES();
    if (auto it = themes.find(mode); it != themes.end()) return it->second;
    return themes.at("dark");
}

bool desktop_prefers_dark() { return read_desktop_dark(); }

bool refresh_desktop_theme() {
    const std::optional<bool> before = g_desktop_dark;
    g_desktop_dark.reset();
    return read_desktop_dark() != before;
}

void set_desktop_dark_reader(std::function<bool()> reader) {
    desktop_dark_reader() = std::move(reader);
    g_desktop_dark.reset();
}

void apply_application_theme(std::string_view theme) {
    read_desktop_dark();
    if (theme == "light" || theme == "system")
        g_mode = std::string(theme);
    else
        g_mode = "dark";
    const ThemePalette& palette = resolve_palette(palette_mode_for(g_mode));
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(make_qpalette(palette));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setStyleSheet(application_style_sheet(palette));
}

std::string appearance_mode() {
    if (g_mode == "light") return "Light";
    if (g_mode == "system") return read_desktop_dark() ? "Dark" : "Light";
    return "Dark";
}

std::string palette_mode_for(std::string_view theme) {
    if (theme == "system") return common::lower(appearance_mode()) == "dark" ? "dark" : "light";
    return std::string(theme);
}

void fill_as_surface(QWidget* widget, const std::string& surface) {
    const QColor c = qcolor(surface);
    QPalette pal = widget->palette();
    if (!widget->autoFillBackground() || pal.color(widget->backgroundRole()) != c) {
        pal.setColor(widget->backgroundRole(), c);
        widget->setPalette(pal);
    }
    widget->setAutoFillBackground(true);
}

bool is_dark(const ThemePalette& palette) { return qcolor(palette.bg).lightness() < 128; }

std::string accent_text(const ThemePalette& palette) { return is_dark(palette) ? ACCENT_TEXT : "#ffffff"; }

std::string tip_background(const ThemePalette& palette) { return is_dark(palette) ? "#2b1f0c" : "#fff4e0"; }

std::vector<ColourPair> text_colour_pairs(const ThemePalette& p) {
    std::vector<ColourPair> pairs;
    const std::pair<const char*, std::string> surfaces[] = {
        {"window", p.bg},      {"sidebar", p.sidebar},    {"card", p.card},           {"hovered entry", p.card_hover},
        {"entry", p.input_bg}, {"console", p.console_bg}, {"tip", tip_background(p)},
    };
    const std::pair<const char*, std::string> texts[] = {
        {"text", p.text},       {"dim text", p.text_dim}, {"link/accent", p.accent},        {"success", p.success},
        {"warning", p.warning}, {"critical", p.critical}, {"metric value", p.metric_value},
    };
    for (const auto& [surface, bg] : surfaces)
        for (const auto& [role, fg] : texts) pairs.push_back({std::string(role) + " on " + surface, fg, bg});
    pairs.push_back({"button text on accent", accent_text(p), p.accent});
    pairs.push_back({"button text on hovered accent", accent_text(p), p.accent_hover});
    pairs.push_back({"banner text on critical", accent_text(p), p.critical});
    pairs.push_back({"selected text", "#ffffff", "#1f6aa5"});
    return pairs;
}

double contrast_ratio(const std::string& a, const std::string& b) {
    auto luminance = [](const std::string& hex) {
        const QColor c = qcolor(hex);
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString application_style_sheet(const ThemePalette& p) {
    // Defaults only: pages colour their own cards and buttons on top of this.
    const QString css = QStringLiteral(
        "QToolTip { background: %1; color: %2; border: 1px solid %3; }"
        "QLineEdit, QComboBox, QPlainTextEdit, QTextEdit, QSpinBox {"
        " background: %4; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px; }"
        "QComboBox QAbstractItemView { background: %4; color: %2; selection-background-color: %5; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: %3; border-radius: 5px; min-height: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
        "QScrollBar::handle:horizontal { background: %3; border-radius: 5px; min-width: 24px; }"
        "QScrollArea { background: transparent; border: none; }");
    return css.arg(qstr(p.card), qstr(p.text), qstr(p.border), qstr(p.input_bg), qstr(p.card_hover));
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

std::string severity_color(double ratio) { return gradient_color(GRADIENT, ratio); }

std::string severity_color(double ratio, const ThemePalette& palette) {
    return gradient_color(is_dark(palette) ? GRADIENT : DEEP_GRADIENT, ratio);
}

namespace {
std::string gradient_color(const std::array<Stop, 6>& gradient, double ratio) {
    const double t = std::clamp(ratio, 0.0, 1.0);
    std::size_t seg = gradient.size() - 2;
    for (std::size_t i = 0; i + 1 < gradient.size(); ++i) {
        if (gradient[i + 1].pos >= t) {
            seg = i;
            break;
        }
    }
    const Stop& lo = gradient[seg];
    const Stop& hi = gradient[seg + 1];
    double local = hi.pos == lo.pos ? 0.0 : (t - lo.pos) / (hi.pos - lo.pos);
    local = std::clamp(local, 0.0, 1.0);
    char out[8];
    int ch[3];
    for (int c = 0; c < 3; ++c) ch[c] = static_cast<int>(lerp(lo.rgb[c], hi.rgb[c], local));
    std::snprintf(out, sizeof out, "#%02x%02x%02x", ch[0], ch[1], ch[2]);
    return out;
}
}  // namespace

double temp_severity(std::optional<double> temp_c, double warn, double crit) {
    if (!temp_c || std::isnan(*temp_c)) return 0.0;
    const double v = *temp_c;
    if (v <= 45.0) return 0.05;
    if (v >= crit) return 1.0;
    if (v >= warn) return 0.7 + 0.3 * (v - warn) / std::max(1.0, crit - warn);
    return 0.15 + 0.55 * (v - 45.0) / std::max(1.0, warn - 45.0);
}

double load_severity(std::optional<double> pct) {
    if (!pct || std::isnan(*pct)) return 0.0;
    return std::pow(std::clamp(*pct, 0.0, 100.0) / 100.0, 0.85);
}

}  // namespace velmora::ui
