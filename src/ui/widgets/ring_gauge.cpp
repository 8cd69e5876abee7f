#include "ui/widgets/ring_gauge.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPixmap>
#include <QPen>
#include <QVBoxLayout>

#include "common/format.hpp"
#include "ui/widgets/hint_gate.hpp"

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

// The arc's length in Qt's 1/16 degree, as drawn: -1 for none, 360 × 16 for the full circle.
int arc_sixteenths(double value, double max_value) {
    if (!(value > 0.0)) return -1;
    const double extent = 360.0 * value / max_value;
    return extent >= 360.0 ? 360 * 16 : static_cast<int>(std::lround(extent * 16.0));
}
}  // namespace

// The square drawing surface of the gauge: the grey track and the coloured arc.
// The track only changes with the palette, so it is drawn once into a pixmap
// and copied; a new value paints the arc over that copy.
class RingCanvas : public QWidget {
public:
    RingCanvas(RingGauge* gauge, int size) : QWidget(gauge), _gauge(gauge) {
        setFixedSize(size, size);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);  // paints every pixel itself
    }
    void forget_track() { _track = QPixmap(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const double dpr = devicePixelRatioF();
        if (_track.isNull() || _track.devicePixelRatio() != dpr) _track = draw_track(dpr);
        QPainter p(this);
        p.drawPixmap(0, 0, _track);
        const int span = arc_sixteenths(_gauge->value(), _gauge->max_value());
        if (span < 0) return;
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen arc(qcolor(_gauge->ring_color()));
        arc.setWidthF(_gauge->line_width());
        arc.setCapStyle(Qt::FlatCap);
        p.setPen(arc);
        p.setBrush(Qt::NoBrush);
        if (span >= 360 * 16)
            p.drawEllipse(ring_box());
        else  // from twelve o'clock, clockwise (Qt angles are 1/16 degree, counter-clockwise)
            p.drawArc(ring_box(), 90 * 16, -span);
    }

private:
    // The stroke stays inside the canvas: the radius leaves half a line width.
    QRectF ring_box() const {
        const double size = _gauge->ring_size();
        const double c = size / 2.0;
        const double r = (size - _gauge->line_width()) / 2.0;
        return {c - r, c - r, 2 * r, 2 * r};
    }
    QPixmap draw_track(double dpr) const {
        QPixmap pm(size() * dpr);
        pm.setDevicePixelRatio(dpr);
        const ThemePalette& pal = _gauge->palette_colors();
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillRect(rect(), qcolor(pal.card));
        QPen track(qcolor(pal.border));
        track.setWidthF(_gauge->line_width());
        track.setCapStyle(Qt::FlatCap);
        p.setPen(track);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring_box());
        return pm;
    }

    RingGauge* _gauge;
    QPixmap _track;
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
    layout->addWidget(new HintGate(this, _value_label));  // a new figure each poll
    layout->addWidget(_title_label);
    _restyle();
    set_text_color(_value_label, _palette.metric_value);
}

QWidget* RingGauge::canvas() const { return _canvas; }

void RingGauge::set_title(const std::string& title) {
    const QString text = qstr(title);
    if (_title_label->text() != text) _title_label->setText(text);
}

// Only what changed is touched: the label repaints when its text does, the
// canvas when the drawn arc or its colour does.
void RingGauge::set_value(std::optional<double> value, const GaugeValue& options) {
    const double max = std::max(1.0, options.max_value);
    const bool present = common::has_number(value);
    const double shown = present ? std::clamp(*value, 0.0, max) : 0.0;
    std::string color = options.color && !options.color->empty() ? *options.color : _palette.accent;
    QString text = QStringLiteral("—");
    if (options.text_override)
        text = qstr(*options.text_override);
    else if (present)
        text = qstr(common::fixed(shown, 0) + options.suffix);
    if (_value_label->text() != text) _value_label->setText(text);
    set_text_color(_value_label, _palette.metric_value);
    const bool redraw = arc_sixteenths(shown, max) != arc_sixteenths(_value, _max) || color != _color;
    _max = max;
    _value = shown;
    _color = std::move(color);
    if (redraw) _canvas->update();
}

void RingGauge::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    _canvas->forget_track();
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
    fill_as_surface(_value_label->parentWidget(), _palette.card);  // its gate, inside the card's rounded outline
    set_text_color(_title_label, _palette.text_dim);
}

}  // namespace velmora::ui
