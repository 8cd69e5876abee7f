#include "ui/widgets/frame_time_graph.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace velmora::ui {
namespace {

constexpr double LONGEST_WINDOW_S = 60.0;                     // s the live graph keeps
constexpr int REPAINT_MS = 100;                               // ms between two repaints at most
constexpr double LEFT = 44, RIGHT = 8, TOP = 8, BOTTOM = 18;  // px around the plot

double fps_of(double ms) { return ms > 0 ? 1000.0 / ms : 0.0; }

// The value at fraction q of a list, moving it around (nth_element).
double quantile(std::vector<double>& v, double q) {
    const auto k = static_cast<std::size_t>(std::clamp(q, 0.0, 1.0) * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

}  // namespace

std::vector<GraphPoint> graph_points(const telemetry::HardwareSnapshot& s) {
    std::vector<GraphPoint> out;
    if (!s.frame_times_ms.empty()) {
        double after_ms = 0;
        for (double ms : s.frame_times_ms) after_ms += ms;
        out.reserve(s.frame_times_ms.size());
        for (double ms : s.frame_times_ms) {
            after_ms -= ms;
            out.push_back({s.timestamp - after_ms / 1000.0, ms});
        }
        return out;
    }
    if (s.frametime_ms && *s.frametime_ms > 0)
        out.push_back({s.timestamp, *s.frametime_ms});
    else if (s.fps && *s.fps > 0)
        out.push_back({s.timestamp, 1000.0 / *s.fps});
    return out;
}

GraphRange robust_range(std::vector<double> values, double min_span) {
    std::erase_if(values, [](double v) { return !std::isfinite(v) || v <= 0; });
    if (values.empty()) return {0, min_span};
    const double p1 = quantile(values, 0.01);
    const double p99 = quantile(values, 0.99);
    const double span = std::max(p99 - p1, min_span);
    const double mid = (p1 + p99) / 2.0;
    GraphRange r{mid - span * 0.6, mid + span * 0.6};
    if (r.lo < 0) {
        r.hi -= r.lo;
        r.lo = 0;
    }
    return r;
}

FrameTimeGraph::FrameTimeGraph(QWidget* parent, const ThemePalette& palette) : QWidget(parent), _palette(palette) {
    setObjectName("FrameTimeGraph");
    setMouseTracking(true);
    setMinimumHeight(150);
    _throttle.setSingleShot(true);
    _throttle.setInterval(REPAINT_MS);
    connect(&_throttle, &QTimer::timeout, this, [this] {
        if (_dirty) {
            _dirty = false;
            update();
            _throttle.start();
        }
    });
}

void FrameTimeGraph::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    update();
}
void FrameTimeGraph::set_mode(GraphMode mode) {
    _mode = mode;
    _rescale();
    update();
}
void FrameTimeGraph::set_fixed_scale(bool fixed) {
    _fixed = fixed;
    _rescale();
    update();
}
void FrameTimeGraph::set_threshold_ms(double ms) {
    _threshold_ms = ms > 0 ? ms : 33.0;
    _rescale();
    update();
}
void FrameTimeGraph::set_window_s(double seconds) {
    _window_s = std::clamp(seconds, 1.0, LONGEST_WINDOW_S);
    _rescale();
    update();
}
void FrameTimeGraph::set_source_label(const QString& text) {
    _source_label = text;
    update();
}

void FrameTimeGraph::add_points(const std::vector<GraphPoint>& points) {
    for (const auto& p : points)
        if (std::isfinite(p.ms) && p.ms > 0 && (_points.empty() || p.t >= _points.back().t)) _points.push_back(p);
    if (_live && !_points.empty()) {
        const double oldest = _points.back().t - LONGEST_WINDOW_S;
        while (!_points.empty() && _points.front().t < oldest) _points.pop_front();
        std::erase_if(_markers, [&](const GraphMarker& m) { return m.t < oldest; });
    }
    _changed();
}
void FrameTimeGraph::add_marker(const GraphMarker& marker) {
    _markers.push_back(marker);
    _changed();
}
void FrameTimeGraph::clear() {
    _points.clear();
    _markers.clear();
    _hover.reset();
    _changed();
}
void FrameTimeGraph::set_data(std::vector<GraphPoint> points, std::vector<GraphMarker> markers) {
    _live = false;
    _points.assign(points.begin(), points.end());
    _markers = std::move(markers);
    if (!_points.empty()) _range = std::make_pair(_points.front().t, _points.back().t);
    _rescale();
    update();
}
void FrameTimeGraph::set_visible_range(double t0, double t1) {
    if (!(t1 > t0)) return;
    _range = std::make_pair(t0, t1);
    _rescale();
    update();
}

void FrameTimeGraph::_changed() {
    _rescale();
    if (_throttle.isActive()) {
        _dirty = true;
        return;
    }
    update();
    _throttle.start();
}

double FrameTimeGraph::_value(const GraphPoint& p) const { return _mode == GraphMode::FPS ? fps_of(p.ms) : p.ms; }

std::pair<double, double> FrameTimeGraph::time_range() const {
    if (_range) return *_range;
    const double newest = _points.empty() ? 0.0 : _points.back().t;
    return {newest - _window_s, newest};
}

GraphRange FrameTimeGraph::value_range() const { return _scale; }

void FrameTimeGraph::_rescale() {
    const auto [t0, t1] = time_range();
    auto first =
        std::lower_bound(_points.begin(), _points.end(), t0, [](const GraphPoint& p, double t) { return p.t < t; });
    std::vector<double> values;
    double top = 0;
    for (auto it = first; it != _points.end() && it->t <= t1; ++it) {
        values.push_back(_value(*it));
        top = std::max(top, values.back());
    }
    if (_fixed) {
        if (_mode == GraphMode::FRAME_TIME)
            _scale = {0, std::max(50.0, _threshold_ms * 1.5)};
        else
            _scale = {0, std::max(60.0, std::ceil(top / 60.0) * 60.0)};
        return;
    }
    _scale = robust_range(std::move(values), _mode == GraphMode::FRAME_TIME ? 2.0 : 10.0);
}

QRectF FrameTimeGraph::plot_rect() const {
    return QRectF(LEFT, TOP, std::max(1.0, width() - LEFT - RIGHT), std::max(1.0, height() - TOP - BOTTOM));
}

double FrameTimeGraph::x_for(double t) const {
    const QRectF r = plot_rect();
    const auto [t0, t1] = time_range();
    return r.left() + (t - t0) / (t1 - t0) * r.width();
}

double FrameTimeGraph::y_for(double value) const {
    const QRectF r = plot_rect();
    const double f = (value - _scale.lo) / (_scale.hi - _scale.lo);
    return r.bottom() - std::clamp(f, 0.0, 1.0) * r.height();
}

std::optional<GraphReadout> FrameTimeGraph::readout_at(double x) const {
    if (_points.empty()) return std::nullopt;
    const QRectF r = plot_rect();
    const auto [t0, t1] = time_range();
    const double t = t0 + (x - r.left()) / r.width() * (t1 - t0);
    auto it =
        std::lower_bound(_points.begin(), _points.end(), t, [](const GraphPoint& p, double v) { return p.t < v; });
    if (it == _points.end()) --it;
    if (it != _points.begin() && std::fabs(std::prev(it)->t - t) < std::fabs(it->t - t)) --it;
    if (it->t < t0 || it->t > t1) return std::nullopt;
    return GraphReadout{it->t, it->ms, fps_of(it->ms)};
}

void FrameTimeGraph::paintEvent(QPaintEvent*) {
    ++_repaints;
    QPainter p(this);
    paint_to(p);
}

void FrameTimeGraph::paint_to(QPainter& p) {
    const QRectF r = plot_rect();
    p.fillRect(QRectF(0, 0, width(), height()), QColor(QString::fromStdString(_palette.card)));
    const auto [t0, t1] = time_range();
    _paint_axes(p, r, t0, t1);
    _paint_line(p, r, t0, t1);
    _paint_markers(p, r, t0, t1);
    if (_hover) _paint_hover(p, r, t1);
}

void FrameTimeGraph::_paint_axes(QPainter& p, const QRectF& r, double t0, double t1) const {
    const QColor text(QString::fromStdString(_palette.text_dim));
    // Grid: four steps with their values.
    p.setPen(QPen(QColor(QString::fromStdString(_palette.border)), 1));
    QFont f = p.font();
    f.setPointSizeF(7.5);
    p.setFont(f);
    for (int i = 0; i <= 4; ++i) {
        const double v = _scale.lo + (_scale.hi - _scale.lo) * i / 4.0;
        const double y = y_for(v);
        p.setPen(QPen(QColor(QString::fromStdString(_palette.border)), 1));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(text);
        p.drawText(QRectF(0, y - 7, LEFT - 4, 14), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'f', (_scale.hi - _scale.lo) < 10 ? 1 : 0));
    }
    p.setPen(text);
    const QRectF under(r.left(), r.bottom() + 2, r.width(), BOTTOM - 2);
    p.drawText(under, Qt::AlignLeft, QString::number(t0 - (_live ? t1 : 0), 'f', 0) + " s");
    p.drawText(under, Qt::AlignRight, _live ? QStringLiteral("0 s") : QString::number(t1, 'f', 0) + " s");
    // Unit and source under the plot, between the two time labels, clear of the line.
    p.drawText(under, Qt::AlignHCenter,
               (_mode == GraphMode::FPS ? QStringLiteral("FPS") : QStringLiteral("ms")) +
                   (_source_label.isEmpty() ? QString() : QStringLiteral(" · ") + _source_label));
    // The warning threshold.
    const double thr = _mode == GraphMode::FPS ? fps_of(_threshold_ms) : _threshold_ms;
    if (thr >= _scale.lo && thr <= _scale.hi) {
        p.setPen(QPen(QColor(QString::fromStdString(_palette.warning)), 1, Qt::DashLine));
        p.drawLine(QPointF(r.left(), y_for(thr)), QPointF(r.right(), y_for(thr)));
    }
}

void FrameTimeGraph::_paint_line(QPainter& p, const QRectF& r, double t0, double t1) const {
    // The line: every point when they are few, else each pixel column's lowest and highest.
    // No clip region: clipping sends every stroke down a slow path; values are
    // clamped to the plot by y_for and times to it below.
    // A one-pixel cosmetic pen: a wider pen makes Qt stroke the whole polyline
    // as a path, hundreds of times slower at thousands of points.
    QPen line_pen(QColor(QString::fromStdString(_palette.accent)), 1);
    line_pen.setCosmetic(true);
    p.setPen(line_pen);
    auto first =
        std::lower_bound(_points.begin(), _points.end(), t0, [](const GraphPoint& q, double t) { return q.t < t; });
    if (first != _points.begin()) --first;
    auto last = std::upper_bound(first, _points.end(), t1, [](double t, const GraphPoint& q) { return t < q.t; });
    if (last != _points.end()) ++last;
    const auto count = std::distance(first, last);
    if (count > static_cast<long>(r.width()) / 2) {
        _paint_columns(p, r, first, last, line_pen.color().rgba());
        return;
    }
    QPolygonF line;
    line.reserve(static_cast<int>(count));
    for (auto it = first; it != last; ++it)
        line << QPointF(std::clamp(x_for(it->t), r.left(), r.right()), y_for(_value(*it)));
    p.drawPolyline(line);
}

void FrameTimeGraph::_paint_columns(QPainter& p, const QRectF& r, std::deque<GraphPoint>::const_iterator first,
                                    std::deque<GraphPoint>::const_iterator last, QRgb rgb) const {
    const int cols = static_cast<int>(r.width()) + 1;
    std::vector<double> lo(static_cast<std::size_t>(cols), 1e300), hi(static_cast<std::size_t>(cols), -1e300);
    std::vector<double> final_value(static_cast<std::size_t>(cols), 0.0);
    for (auto it = first; it != last; ++it) {
        const auto c = static_cast<std::size_t>(std::clamp(static_cast<int>(x_for(it->t) - r.left()), 0, cols - 1));
        const double v = _value(*it);
        lo[c] = std::min(lo[c], v);
        hi[c] = std::max(hi[c], v);
        final_value[c] = v;
    }
    // One vertical bar per column from its lowest to its highest value,
    // stretched to meet the previous column's last value, written straight
    // into an image: through QPainter each of the ~1,000 strokes costs
    // about a microsecond, written here the whole line costs a few dozen.
    const QRect pr = r.toAlignedRect();
    QImage layer(pr.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    uchar* const bits = layer.bits();
    const auto stride = static_cast<std::size_t>(layer.bytesPerLine());
    std::optional<int> prev;
    for (int col = 0; col < cols && col < pr.width(); ++col) {
        const auto i = static_cast<std::size_t>(col);
        if (hi[i] < lo[i]) continue;
        int top = static_cast<int>(std::floor(y_for(hi[i]))) - pr.top();
        int bottom = static_cast<int>(std::ceil(y_for(lo[i]))) - pr.top();
        if (prev) {
            top = std::min(top, *prev);
            bottom = std::max(bottom, *prev);
        }
        top = std::clamp(top, 0, pr.height() - 1);
        bottom = std::clamp(bottom, top, pr.height() - 1);
        // Whole pixels copied into the row: no cast to a wider pointer type.
        for (int y = top; y <= bottom; ++y)
            std::memcpy(bits + static_cast<std::size_t>(y) * stride + i * sizeof(QRgb), &rgb, sizeof(QRgb));
        prev = static_cast<int>(std::lround(y_for(final_value[i]))) - pr.top();
    }
    p.drawImage(pr.topLeft(), layer);
}

void FrameTimeGraph::_paint_markers(QPainter& p, const QRectF& r, double t0, double t1) const {
    // Event markers: a vertical line and a letter.
    for (const auto& m : _markers) {
        if (m.t < t0 || m.t > t1) continue;
        const bool hitch = m.kind == "hitch";
        const QColor c(QString::fromStdString(hitch ? _palette.critical : _palette.warning));
        p.setPen(QPen(c, 1.5));
        const double x = x_for(m.t);
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.drawText(QRectF(x + 2, r.top(), 14, 14), Qt::AlignLeft, hitch ? QStringLiteral("H") : QStringLiteral("D"));
    }
}

void FrameTimeGraph::_paint_hover(QPainter& p, const QRectF& r, double t1) const {
    const double x = x_for(_hover->t);
    p.setPen(QPen(QColor(QString::fromStdString(_palette.text_dim)), 1, Qt::DotLine));
    p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    const QString s = QString("%1 s · %2 ms · %3 FPS")
                          .arg(_live ? _hover->t - t1 : _hover->t, 0, 'f', _live ? 1 : 2)
                          .arg(_hover->ms, 0, 'f', 2)
                          .arg(_hover->fps, 0, 'f', 0);
    p.setPen(QColor(QString::fromStdString(_palette.text)));
    p.drawText(QRectF(r.left() + 4, r.top(), r.width(), 14), Qt::AlignLeft, s);
}

void FrameTimeGraph::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    if (_drag_x && _range) {
        const double dt = (x - *_drag_x) / plot_rect().width() * (_range->second - _range->first);
        _drag_x = x;
        emit rangeChanged(_range->first - dt, _range->second - dt);
        return;
    }
    _hover = readout_at(x);
    update();
}
void FrameTimeGraph::leaveEvent(QEvent*) {
    _hover.reset();
    update();
}
void FrameTimeGraph::mousePressEvent(QMouseEvent* event) {
    if (!_live && event->button() == Qt::LeftButton) _drag_x = event->position().x();
}
void FrameTimeGraph::mouseReleaseEvent(QMouseEvent*) { _drag_x.reset(); }
void FrameTimeGraph::wheelEvent(QWheelEvent* event) {
    if (_live || !_range) return;
    const QRectF r = plot_rect();
    const double span = _range->second - _range->first;
    const double at = _range->first + (event->position().x() - r.left()) / r.width() * span;
    const double factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
    emit rangeChanged(at - (at - _range->first) * factor, at + (_range->second - at) * factor);
}

}  // namespace velmora::ui
