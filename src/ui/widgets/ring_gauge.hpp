#pragma once
// A card with a circular progress ring, a large value and a caption.
#include <optional>
#include <string>

#include <QFrame>
#include <QLabel>

#include "ui/theme.hpp"

namespace velmora::ui {

class RingCanvas;

// The named arguments of RingGauge::set_value.
struct GaugeValue {
    std::string suffix{};                        // after the number ("%", "°C")
    double max_value = 100.0;                    // the full ring
    std::optional<std::string> color{};          // ring colour; absent or empty: accent
    std::optional<std::string> text_override{};  // shown instead of the number ("" shows nothing)
};

class RingGauge : public QFrame {
    Q_OBJECT
public:
    RingGauge(QWidget* master, const ThemePalette& palette, int size = 88, int line_width = 8);

    void set_title(const std::string& title);
    // Example: set_value(72.0, {.suffix = "%", .color = severity_color(0.6)}).
    void set_value(std::optional<double> value, const GaugeValue& options = {});
    void configure_palette(const ThemePalette& palette);

    double value() const { return _value; }  // clamped to [0, max]
    double max_value() const { return _max; }
    const std::string& ring_color() const { return _color; }
    int ring_size() const { return _size; }
    int line_width() const { return _line_width; }
    const ThemePalette& palette_colors() const { return _palette; }
    QLabel* value_label() const { return _value_label; }
    QLabel* title_label() const { return _title_label; }
    QWidget* canvas() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _restyle();

    ThemePalette _palette;
    int _size;
    int _line_width;
    double _value = 0.0;
    double _max = 100.0;
    std::string _color;
    RingCanvas* _canvas;
    QLabel* _value_label;
    QLabel* _title_label;
};

}  // namespace velmora::ui
