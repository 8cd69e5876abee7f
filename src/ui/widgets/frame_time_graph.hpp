#pragma once
// A frame-time (or FPS) line over time, painted with QPainter: a y-scale that
// follows the data through robust percentiles (so a 7–12 ms wobble at 144 FPS
// stays visible) or a fixed one, the frame-time warning threshold as a line,
// FPS-drop and hitch markers, and a hover read-out. The live dashboard feeds it
// poll by poll; the session view hands it a whole session and a visible range.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "telemetry/snapshot.hpp"
#include "ui/theme.hpp"

namespace velmora::ui {

enum class GraphMode { FRAME_TIME, FPS };

struct GraphPoint {
    double t = 0;   // s, on the graph's own time axis
    double ms = 0;  // frame time, ms
};
struct GraphMarker {
    double t = 0;      // s
    std::string kind;  // "fps_drop" or "hitch"
};
struct GraphRange {
    double lo = 0;  // value at the bottom (ms or FPS)
    double hi = 1;  // value at the top
};

// The graph's points for one snapshot: every frame, each at the time it ended
// (the poll's time less the frames after it), or one point per poll.
std::vector<GraphPoint> graph_points(const telemetry::HardwareSnapshot& snap);

// The y range for a set of values (ms or FPS): from the 1st to the 99th
// percentile with a margin, at least `min_span` tall; `fixed` gives 0…fixed_top.
GraphRange robust_range(std::vector<double> values, double min_span);

// The hover read-out of the point nearest to a time.
struct GraphReadout {
    double t = 0;    // s
    double ms = 0;   // ms
    double fps = 0;  // 1000 ÷ ms
};

class FrameTimeGraph : public QWidget {
    Q_OBJECT
public:
    explicit FrameTimeGraph(QWidget* parent, const ThemePalette& palette);

    void configure_palette(const ThemePalette& palette);
    void set_mode(GraphMode mode);
    GraphMode mode() const { return _mode; }
    // Fixed scale: frame time 0…max(50 ms, 1.5 × threshold); FPS 0…a multiple of 60 above the fastest.
    void set_fixed_scale(bool fixed);
    void set_threshold_ms(double ms);
    // Live: how many seconds back from the newest point are shown.
    void set_window_s(double seconds);
    double window_s() const { return _window_s; }
    // "every frame" or "one point per poll", shown in a corner.
    void set_source_label(const QString& text);

    // Live feeding. Points older than the longest window (60 s) are dropped.
    void add_points(const std::vector<GraphPoint>& points);
    void add_marker(const GraphMarker& marker);
    void clear();
    // Whole data (session view): no dropping; the visible range is set apart.
    void set_data(std::vector<GraphPoint> points, std::vector<GraphMarker> markers);
    // Shows [t0, t1] instead of the live window.
    void set_visible_range(double t0, double t1);

    // The mapping, for the tests and the hover.
    QRectF plot_rect() const;
    double x_for(double t) const;
    double y_for(double value) const;  // value in the mode's unit
    std::pair<double, double> time_range() const;
    GraphRange value_range() const;
    std::optional<GraphReadout> readout_at(double x) const;
    std::optional<GraphReadout> hover() const { return _hover; }
    const std::deque<GraphPoint>& points() const { return _points; }
    const std::vector<GraphMarker>& markers() const { return _markers; }
    // Repaints asked for and done (a repaint happens at most every 100 ms).
    int repaints() const { return _repaints; }

    // Paints onto any device (the bench paints into an image).
    void paint_to(QPainter& painter);

signals:
    // The user dragged (pan) or turned the wheel (zoom) over a set range.
    void rangeChanged(double t0, double t1);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The grid with its values, the time and unit captions, the warning threshold.
    void _paint_axes(QPainter& p, const QRectF& r, double t0, double t1) const;
    void _paint_line(QPainter& p, const QRectF& r, double t0, double t1) const;
    // More points than half the plot's pixel columns: one bar per column.
    void _paint_columns(QPainter& p, const QRectF& r, std::deque<GraphPoint>::const_iterator first,
                        std::deque<GraphPoint>::const_iterator last, QRgb rgb) const;
    void _paint_markers(QPainter& p, const QRectF& r, double t0, double t1) const;
    void _paint_hover(QPainter& p, const QRectF& r, double t1) const;
    void _changed();
    void _rescale();
    double _value(const GraphPoint& p) const;

    ThemePalette _palette;
    GraphMode _mode = GraphMode::FRAME_TIME;
    bool _fixed = false;
    bool _live = true;
    double _threshold_ms = 33.0;
    double _window_s = 10.0;
    std::optional<std::pair<double, double>> _range;  // set range (session view)
    QString _source_label;
    std::deque<GraphPoint> _points;
    std::vector<GraphMarker> _markers;
    GraphRange _scale;
    std::optional<GraphReadout> _hover;
    std::optional<double> _drag_x;
    QTimer _throttle;
    bool _dirty = false;
    int _repaints = 0;
};

}  // namespace velmora::ui
