#include "ui/widgets/hint_gate.hpp"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "ui/theme.hpp"

namespace velmora::ui {

// What a layout takes of a hint: nothing along a direction whose policy is
// Ignored (a figure cut at its card's edge is as wide as the card).
namespace {
QSize as_laid_out(QSize hint, const QSizePolicy& policy) {
    if (policy.horizontalPolicy() == QSizePolicy::Ignored) hint.setWidth(0);
    if (policy.verticalPolicy() == QSizePolicy::Ignored) hint.setHeight(0);
    return hint;
}
}  // namespace

HintGate::HintGate(QWidget* parent, QWidget* child) : QWidget(parent), _child(child) {
    _child->setParent(this);
    _child->move(0, 0);
    _hint = as_laid_out(_child->sizeHint(), _child->sizePolicy());
    _min_hint = as_laid_out(_child->minimumSizeHint(), _child->sizePolicy());
    setSizePolicy(_child->sizePolicy());
}

// While hidden nothing is posted to this widget: the child's own hints then.
QSize HintGate::sizeHint() const { return isVisible() ? _hint : as_laid_out(_child->sizeHint(), _child->sizePolicy()); }
QSize HintGate::minimumSizeHint() const {
    return isVisible() ? _min_hint : as_laid_out(_child->minimumSizeHint(), _child->sizePolicy());
}

void HintGate::_take_over() {
    const QSize hint = as_laid_out(_child->sizeHint(), _child->sizePolicy());
    const QSize min_hint = as_laid_out(_child->minimumSizeHint(), _child->sizePolicy());
    const bool policy = sizePolicy() != _child->sizePolicy();
    if (hint == _hint && min_hint == _min_hint && !policy && minimumSize() == _child->minimumSize() &&
        maximumSize() == _child->maximumSize())
        return;
    _hint = hint;
    _min_hint = min_hint;
    if (policy) setSizePolicy(_child->sizePolicy());  // itself passes the change on
    setMinimumSize(_child->minimumSize());
    setMaximumSize(_child->maximumSize());
    ++_passed_on;
    updateGeometry();
}

// A widget without a layout receives its children's geometry changes as a
// posted LayoutRequest.
bool HintGate::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) _take_over();
    return QWidget::event(event);
}

void HintGate::fill(const std::string& surface) {
    fill_as_surface(this, surface);
    if (_filled) return;
    _filled = true;
    // The child paints every pixel of its rect: the fill, then its own
    // drawing over it (a label's text).
    _child->setAttribute(Qt::WA_OpaquePaintEvent, true);
    _child->installEventFilter(this);
}

// A paint event's filters run inside the child's painting, before its own
// paintEvent, so the fill goes under what the child draws.
bool HintGate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _child && event->type() == QEvent::Paint) {
        QPainter p(_child);
        p.fillRect(static_cast<QPaintEvent*>(event)->rect(), palette().brush(backgroundRole()));
    }
    return QWidget::eventFilter(watched, event);
}

void HintGate::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _child->setGeometry(rect());
}

}  // namespace velmora::ui
