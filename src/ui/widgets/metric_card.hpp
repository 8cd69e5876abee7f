#pragma once
// A card with a caption, a large value, a secondary line, an optional warning
// line and an optional coloured outline.
#include <optional>
#include <string>

#include <QFrame>
#include <QLabel>

#include "ui/theme.hpp"

namespace velmora::ui {

// The named arguments of MetricCard::set_values after main, sub and color.
struct CardExtras {
    std::optional<std::string> border_color{};  // non-empty: a 2-pixel outline in it
    std::string low_text{};                     // the warning line ("min 42")
    std::optional<std::string> low_color{};     // absent: warning (text_dim when low_text is empty)
};

class MetricCard : public QFrame {
    Q_OBJECT
public:
    MetricCard(QWidget* master, const ThemePalette& palette, const std::string& title);

    // Example: set_values("61", "3.2 GHz", severity_color(0.4), {.low_text = "min 42"}).
    void set_values(const std::string& main, const std::string& sub = {},
                    const std::optional<std::string>& color = std::nullopt, const CardExtras& extras = {});
    void configure_palette(const ThemePalette& palette);

    QLabel* title_label() const { return _title; }
    QLabel* value_label() const { return _value; }
    QLabel* sub_label() const { return _sub; }
    QLabel* low_label() const { return _low; }
    const std::string& value_color() const { return _value_color; }
    const std::string& low_color() const { return _low_color; }
    const std::string& border_color() const { return _border; }  // empty: no outline

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _restyle();

    ThemePalette _palette;
    QLabel* _title;
    QLabel* _value;
    QLabel* _sub;
    QLabel* _low;
    std::string _value_color;
    std::string _low_color;
    std::string _border;
};

}  // namespace velmora::ui
