#include "ui/widgets/ring_gauge.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPen>
#include <QVBoxLayout>

#include "common/format.hpp"

namespace velmora::ui {

namespace {
// Label colours go through the palette: cheap enough for every poll.
void set_text_color(QLabel* label, const std::string& color) {
    const QColor c = qcolor(color);
    QPalette pal = label->palette();
    if (pal.color(QPalette::WindowText) == c) return;
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
}
}  // namespace

// The square drawing surface of the gauge: the grey track and the coloured arc.
class RingCanvas : public QWidget {
public:
    RingCanvas(RingGauge* gauge, int size) : QWidget(gauge), _gauge(gauge) {
        setFixedSize(size, size);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);  // paints every pixel itself
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const ThemePalette& pal = _gauge->palette_colors();
        p.fillRect(rect(), qcolor(pal.card));
        const double size = _gauge->ring_size();
        const double lw = _gauge->line_width();
        const double c = size / 2.0;
        const double r = (size - lw) / 2.0;
        const QRectF box(c - r, c - r, 2 * r, 2 * r);
        QPen track(qcolor(pal.border));
        track.setWidthF(lw);
        track.setCapStyle(Qt::FlatCap);
        p.setPen(track);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
        const double value = _gauge->value();
        if (value > 0.0) {
            const double extent = 360.0 * value / _gauge->max_value();
            QPen arc(qcolor(_gauge->ring_color()));
            arc.setWidthF(lw);
            arc.setCapStyle(Qt::FlatCap);
            p.setPen(arc);
            if (extent >= 360.0)
                p.drawEllipse(box);
            else  // from twelve o'clock, clockwise (Qt angles are 1/16 degree, counter-clockwise)
                p.drawArc(box, 90 * 16, -static_cast<int>(std::lround(extent * 16.0)));
        }
    }

private:
    RingGauge* _gauge;
};

RingGauge::RingGauge(QWidget* master, const ThemePalette& palette, int size, int line_width)
    : QFrame(master), _palette(palette), _size(size), _line_width(line_width), _color(palette.accent) {
    setObjectName("ringGauge");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(4);
    _canvas = new RingCanvas(this, size);
    _value_label = new QLabel(QStringLiteral("—"), this);
    _title_label = new QLabel(this);
    QFont vf = _value_label->font();
    vf.setPointSize(22);
    vf.setBold(true);
    _value_label->setFont(vf);
    QFont tf = _title_label->font();
    tf.setPointSize(12);
    _title_label->setFont(tf);
    _value_label->setAlignment(Qt::AlignCenter);
    _title_label->setAlignment(Qt::AlignCenter);
    _title_label->setWordWrap(true);  // a long caption wraps instead of being cut at both ends
    layout->addWidget(_canvas, 0, Qt::AlignHCenter);
    layout->addWidget(_value_label);
    layout->addWidget(_title_label);
    _restyle();
    set_text_color(_value_label, _palette.metric_value);
}

QWidget* RingGauge::canvas() const { return _canvas; }

void RingGauge::set_title(const std::string& title) { _title_label->setText(qstr(title)); }

void RingGauge::set_value(std::optional<double> value, const GaugeValue& options) {
    _max = std::max(1.0, options.max_value);
    const bool present = common::has_number(value);
    _value = present ? std::clamp(*value, 0.0, _max) : 0.0;
    _color = options.color && !options.color->empty() ? *options.color : _palette.accent;
    if (options.text_override)
        _value_label->setText(qstr(*options.text_override));
    else if (present)
        _value_label->setText(qstr(common::fixed(_value, 0) + options.suffix));
    else
        _value_label->setText(QStringLiteral("—"));
    set_text_color(_value_label, _palette.metric_value);
    _canvas->update();
}

void RingGauge::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    _restyle();
    _canvas->update();
}

// The card itself: painted here rather than by a style sheet, which costs a
// style-sheet pass on every repaint of every gauge.
void RingGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(_palette.card));
    p.drawRoundedRect(QRectF(rect()), 14.0, 14.0);
}

void RingGauge::_restyle() {
    update();
    set_text_color(_title_label, _palette.text_dim);
}

}  // namespace velmora::ui
