#include "ui/widgets/metric_card.hpp"

#include "ui/widgets/hint_gate.hpp"

#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QVBoxLayout>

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
void set_text(QLabel* label, const std::string& text) {
    const QString shown = qstr(text);
    if (label->text() != shown) label->setText(shown);
}
void set_font(QLabel* label, int size, bool bold) {
    QFont f = label->font();
    f.setPointSize(size);
    f.setBold(bold);
    label->setFont(f);
}
}  // namespace

MetricCard::MetricCard(QWidget* master, const ThemePalette& palette, const std::string& title)
    : QFrame(master), _palette(palette) {
    setObjectName("metricCard");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(2);
    _title = new QLabel(qstr(title), this);
    _value = new QLabel(QStringLiteral("—"), this);
    _sub = new QLabel(this);
    _low = new QLabel(this);
    set_font(_title, 12, false);
    set_font(_value, 34, true);
    set_font(_sub, 11, false);
    set_font(_low, 11, false);
    for (QLabel* l : {_title, _value, _sub, _low}) {
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The figure and its note change with the polls: through a gate.
        if (l == _value || l == _low)
            layout->addWidget(new HintGate(this, l));
        else
            layout->addWidget(l);
    }
    _value_color = palette.metric_value;
    _low_color = palette.text_dim;
    _restyle();
}

// Each label is touched only when its own text or colour changed, and the card
// itself (its fill and outline) only when the outline did.
void MetricCard::set_values(const std::string& main, const std::string& sub, const std::optional<std::string>& color,
                            const CardExtras& extras) {
    set_text(_value, main);
    set_text(_sub, sub);
    set_text(_low, extras.low_text);
    _value_color = color && !color->empty() ? *color : _palette.metric_value;
    if (extras.low_color && !extras.low_color->empty())
        _low_color = *extras.low_color;
    else
        _low_color = extras.low_text.empty() ? _palette.text_dim : _palette.warning;
    set_text_color(_value, _value_color);
    set_text_color(_low, _low_color);
    std::string border = extras.border_color && !extras.border_color->empty() ? *extras.border_color : std::string();
    if (border != _border) {
        _border = std::move(border);
        update();
    }
}

void MetricCard::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    _value_color = palette.metric_value;
    _low_color = _low->text().isEmpty() ? palette.text_dim : palette.warning;
    _restyle();
}

void MetricCard::_restyle() {
    // The lines that change with the figures lie inside the rounded outline.
    // (The figure and its note through their gates, which hold nothing else.)
    for (QWidget* w : {_value->parentWidget(), static_cast<QWidget*>(_sub), _low->parentWidget()})
        fill_as_surface(w, _palette.card);
    set_text_color(_title, _palette.text_dim);
    set_text_color(_value, _value_color);
    set_text_color(_sub, _palette.text_dim);
    set_text_color(_low, _low_color);
    update();
}

// The card and its outline: painted here rather than by a style sheet, which
// costs a style-sheet pass on every repaint of every card.
void MetricCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(qcolor(_palette.card));
    if (_border.empty()) {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()), 14.0, 14.0);
        return;
    }
    QPen outline(qcolor(_border));
    outline.setWidthF(2.0);
    p.setPen(outline);
    p.drawRoundedRect(QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), 13.0, 13.0);
}

}  // namespace velmora::ui
