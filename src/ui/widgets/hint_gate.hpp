#pragma once
// Holds one line of text that changes with every poll (a figure) and passes
// its geometry changes on to the layout above only when its size hint really
// changed. A QLabel asks its parent's layout, and with it every layout up to
// the window, to be worked out again on each new text, even when the new text
// takes the same room.
#include <QSize>
#include <QWidget>

namespace velmora::ui {

class HintGate : public QWidget {
public:
    // `child` becomes this widget's only child and fills it.
    HintGate(QWidget* parent, QWidget* child);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QWidget* child() const { return _child; }
    // How often the hint changed and was passed on (tests).
    int passed_on() const { return _passed_on; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _take_over();  // the child's hint and size policy as this widget's own

    QWidget* _child;
    QSize _hint, _min_hint;
    int _passed_on = 0;
};

}  // namespace velmora::ui
