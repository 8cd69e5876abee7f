#include "ui/pages/session_view.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "common/format.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "session/session_analyse.hpp"
#include "session/session_export.hpp"
#include "ui/widgets/frame_time_graph.hpp"

namespace velmora::ui {
namespace fs = std::filesystem;
using telemetry::HardwareSnapshot;

namespace {
QString tr_(const std::string& lang, const char* key) { return QString::fromStdString(i18n::t(lang, key)); }
QColor color(const std::string& c) { return QColor(QString::fromStdString(c)); }
// Room an imported log may take in the folder, bytes.
constexpr std::uint64_t IMPORT_CAP_BYTES = 512ull << 20;
}  // namespace

// What the page's charts share: the palette, the card background and the axis font.
class ChartBase : public QWidget {
public:
    ChartBase(QWidget* parent, const ThemePalette& palette) : QWidget(parent), _palette(palette) {}
    void set_palette(const ThemePalette& p) {
        _palette = p;
        update();
    }

protected:
    void begin(QPainter& p) const {
        p.fillRect(rect(), color(_palette.card));
        QFont f = p.font();
        f.setPointSizeF(7.5);
        p.setFont(f);
    }
    ThemePalette _palette;
};

// Several series over the session's time axis, each scaled to the chart's own
// value range, with the session's event markers.
class TimelineChart : public ChartBase {
public:
    TimelineChart(QWidget* parent, const ThemePalette& palette, QString unit)
        : ChartBase(parent, palette), _unit(std::move(unit)) {
        setMinimumHeight(90);
    }
    void set_series(std::vector<ChartSeries> series, std::vector<GraphMarker> markers) {
        _series = std::move(series);
        _markers = std::move(markers);
        _hi = 1;
        for (const auto& s : _series)
            for (const auto& p : s.points) _hi = std::max(_hi, p.second);
        _hi *= 1.1;
        update();
    }
    void set_range(double t0, double t1) {
        _t0 = t0;
        _t1 = t1;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        begin(p);
        const QRectF r(44, 6, std::max(1, width() - 52), std::max(1, height() - 12));
        p.setPen(color(_palette.text_dim));
        p.drawText(QRectF(0, r.top() - 2, 40, 14), Qt::AlignRight, QString::number(_hi, 'f', 0));
        p.drawText(QRectF(0, r.bottom() - 12, 40, 14), Qt::AlignRight, "0 " + _unit);
        p.setPen(QPen(color(_palette.border), 1, Qt::DotLine));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        auto x_for = [&](double t) { return r.left() + (t - _t0) / std::max(1e-9, _t1 - _t0) * r.width(); };
        auto y_for = [&](double v) { return r.bottom() - std::clamp(v / _hi, 0.0, 1.0) * r.height(); };
        p.setClipRect(r);
        double legend_x = r.left() + 4;
        for (const auto& s : _series) {
            QPen pen(color(s.color), 1);
            pen.setCosmetic(true);  // a wider pen strokes the polyline as a slow path
            p.setPen(pen);
            QPolygonF line;
            for (const auto& [t, v] : s.points)
                if (t >= _t0 - 1 && t <= _t1 + 1) line << QPointF(x_for(t), y_for(v));
            p.drawPolyline(line);
            p.drawText(QPointF(legend_x, r.top() + 10), s.name);
            legend_x += p.fontMetrics().horizontalAdvance(s.name) + 12;
        }
        for (const auto& m : _markers) {
            if (m.t < _t0 || m.t > _t1) continue;
            p.setPen(QPen(color(m.kind == "hitch" ? _palette.critical : _palette.warning), 1));
            p.drawLine(QPointF(x_for(m.t), r.top()), QPointF(x_for(m.t), r.bottom()));
        }
    }

private:
    QString _unit;
    std::vector<ChartSeries> _series;
    std::vector<GraphMarker> _markers;
    double _hi = 1, _t0 = 0, _t1 = 1;
};

// Frame-time histogram bars, 1 ms wide up to a round value above the 99.9th percentile.
class HistogramChart : public ChartBase {
public:
    HistogramChart(QWidget* parent, const ThemePalette& palette) : ChartBase(parent, palette) { setMinimumHeight(110); }
    void set_histogram(session::Histogram h) {
        _h = std::move(h);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        begin(p);
        if (_h.counts.empty()) return;
        const QRectF r(44, 6, std::max(1, width() - 52), std::max(1, height() - 22));
        const long long top = std::max(1LL, *std::max_element(_h.counts.begin(), _h.counts.end()));
        const double w = r.width() / static_cast<double>(_h.counts.size());
        p.setPen(Qt::NoPen);
        p.setBrush(color(_palette.accent));
        for (std::size_t i = 0; i < _h.counts.size(); ++i) {
            const double hgt = static_cast<double>(_h.counts[i]) / static_cast<double>(top) * r.height();
            // A non-empty bin stays visible however rare it is.
            const double shown = _h.counts[i] > 0 ? std::max(hgt, 2.0) : 0.0;
            p.drawRect(QRectF(r.left() + i * w, r.bottom() - shown, std::max(1.0, w - 1), shown));
        }
        p.setPen(color(_palette.text_dim));
        p.drawText(QRectF(r.left(), r.bottom() + 2, r.width(), 14), Qt::AlignLeft, "0 ms");
        p.drawText(QRectF(r.left(), r.bottom() + 2, r.width(), 14), Qt::AlignRight,
                   QString::number(_h.bin_ms * static_cast<double>(_h.counts.size()), 'f', 0) + " ms+");
        p.drawText(QRectF(0, r.top() - 2, 40, 14), Qt::AlignRight, QString::number(top));
    }

private:
    session::Histogram _h;
};

SessionDisplay prepare_session(session::LoadResult loaded, const session::DetectorSettings& settings,
                               std::string_view lang) {
    SessionDisplay d;
    d.session = std::move(*loaded.session);
    d.events = session::detect_events(d.session, settings, lang);
    d.stats = session::compute_stats(d.session, d.events);
    d.notes = session::skipped_rows_message(loaded, lang);
    if (loaded.dropped_bytes > 0)
        d.notes += (d.notes.empty() ? "" : " ") + common::substitute(i18n::t(lang, "session_tail_dropped"),
                                                                     {{"bytes", std::to_string(loaded.dropped_bytes)}});
    return d;
}

SessionView::SessionView(QWidget* parent, const ThemePalette& palette, std::string lang, fs::path folder,
                         std::function<session::DetectorSettings()> settings)
    : QWidget(parent),
      _palette(palette),
      _lang(std::move(lang)),
      _store(std::move(folder)),
      _settings(std::move(settings)) {
    setObjectName("SessionView");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->addLayout(_build_list_column());
    outer->addWidget(_build_timeline(), 1);
    _captions();
    _connect_controls();
    _use_file_dialogs();
    configure_palette(palette);
}

QBoxLayout* SessionView::_build_list_column() {
    auto* left = new QVBoxLayout();
    _title = new QLabel(this);
    QFont tf = _title->font();
    tf.setPointSize(16);
    tf.setBold(true);
    _title->setFont(tf);
    _list = new QListWidget(this);
    _list->setMinimumWidth(230);
    _import = new QPushButton(this);
    _export_button = new QPushButton(this);
    left->addWidget(_title);
    left->addWidget(_list, 1);
    left->addWidget(_import);
    left->addWidget(_export_button);
    _recording = new QCheckBox(this);
    _cap_label = new QLabel(this);
    _cap = new QSpinBox(this);
    _cap->setRange(10, 100000);
    _cap->setSingleStep(100);
    _delete = new QPushButton(this);
    left->addSpacing(10);
    left->addWidget(_recording);
    left->addWidget(_cap_label);
    left->addWidget(_cap);
    left->addWidget(_delete);
    return left;
}

QWidget* SessionView::_build_timeline() {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* right = new QVBoxLayout(body);
    _message = new QLabel(body);
    _message->setWordWrap(true);
    _stats = new QLabel(body);
    _stats->setWordWrap(true);
    _stats->setTextFormat(Qt::PlainText);
    _stats->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _mode = new QComboBox(body);
    _graph = new FrameTimeGraph(body, _palette);
    _graph->setMinimumHeight(200);
    _loads = new TimelineChart(body, _palette, "% / °C");
    _clocks = new TimelineChart(body, _palette, "MHz");
    _network = new TimelineChart(body, _palette, "ms / %");
    _histogram = new HistogramChart(body, _palette);
    _events = new QListWidget(body);
    _events->setMinimumHeight(110);
    _events->setWordWrap(true);
    right->addWidget(_message);
    right->addWidget(_stats);
    right->addWidget(_mode, 0, Qt::AlignLeft);
    right->addWidget(_graph, 3);
    right->addWidget(_loads, 1);
    right->addWidget(_clocks, 1);
    right->addWidget(_network, 1);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(_histogram, 1);
    bottom->addWidget(_events, 1);
    right->addLayout(bottom, 1);
    scroll->setWidget(body);
    return scroll;
}

void SessionView::_connect_controls() {
    connect(_graph, &FrameTimeGraph::rangeChanged, this, [this](double a, double b) { set_visible_range(a, b); });
    connect(_mode, &QComboBox::currentIndexChanged, this,
            [this](int i) { _graph->set_mode(i == 1 ? GraphMode::FPS : GraphMode::FRAME_TIME); });
    connect(_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < static_cast<int>(_summaries.size())) open_file(_store.folder() / _summaries[row].file);
    });
    connect(_events, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!_display || row < 0 || row >= static_cast<int>(_display->events.size())) return;
        const double at = session::event_offset_s(_display->session, _display->events[row]);
        const auto [t0, t1] = _graph->time_range();
        const double half = std::max(2.0, (t1 - t0) / 2.0);
        set_visible_range(at - half, at + half);
    });
    connect(_import, &QPushButton::clicked, this, [this] {
        auto file = ask_open_file ? ask_open_file() : std::nullopt;
        if (file) import_file(*file);
    });
    connect(_export_button, &QPushButton::clicked, this, [this] { _export(); });
    auto settings_changed = [this] {
        if (on_recording_settings) on_recording_settings(_recording->isChecked(), _cap->value());
    };
    connect(_recording, &QCheckBox::toggled, this, settings_changed);
    connect(_cap, &QSpinBox::editingFinished, this, settings_changed);
    connect(_delete, &QPushButton::clicked, this, [this] {
        if (on_delete_all) on_delete_all();
        _display.reset();
        refresh();
        _message->setText(tr_(_lang, "session_deleted"));
    });
}

void SessionView::_use_file_dialogs() {
    if (!ask_open_file)
        ask_open_file = [this]() -> std::optional<fs::path> {
            const QString f = QFileDialog::getOpenFileName(this, tr_(_lang, "session_import"), {},
                                                           "CSV / Velmora (*.csv *.vses);;* (*)");
            if (f.isEmpty()) return std::nullopt;
            return fs::path(f.toStdString());
        };
    if (!ask_export_base)
        ask_export_base = [this]() -> std::optional<fs::path> {
            const QString f =
                QFileDialog::getSaveFileName(this, tr_(_lang, "session_export"), "session", "CSV (*.csv)");
            if (f.isEmpty()) return std::nullopt;
            fs::path p(f.toStdString());
            if (p.extension() == ".csv") p.replace_extension();
            return p;
        };
}

void SessionView::_captions() {
    _title->setText(tr_(_lang, "nav_sessions"));
    _import->setText(tr_(_lang, "session_import"));
    _export_button->setText(tr_(_lang, "session_export"));
    _recording->setText(tr_(_lang, "session_recording"));
    _cap_label->setText(tr_(_lang, "session_storage_cap"));
    _delete->setText(tr_(_lang, "session_delete_all"));
    const int mode = std::max(0, _mode->currentIndex());
    QSignalBlocker block(_mode);
    _mode->clear();
    _mode->addItem(tr_(_lang, "frametime"));
    _mode->addItem(tr_(_lang, "fps"));
    _mode->setCurrentIndex(mode);
}

void SessionView::set_recording_settings(bool enabled, int cap_mb) {
    QSignalBlocker a(_recording), b(_cap);
    _recording->setChecked(enabled);
    _cap->setValue(cap_mb);
}

void SessionView::refresh() {
    _store.recover(_settings ? _settings() : session::DetectorSettings{});
    _summaries = _store.list();
    QSignalBlocker block(_list);
    _list->clear();
    for (const auto& s : _summaries) {
        const QString when =
            s.started_at > 0
                ? QDateTime::fromSecsSinceEpoch(static_cast<qint64>(s.started_at)).toString("yyyy-MM-dd HH:mm")
                : QStringLiteral("—");
        _list->addItem(QString("%1 · %2\n%3 s · %4 FPS · %5")
                           .arg(when, QString::fromStdString(s.game.empty() ? "—" : s.game))
                           .arg(s.duration_s, 0, 'f', 0)
                           .arg(s.avg_fps ? QString::number(*s.avg_fps, 'f', 0) : QStringLiteral("—"))
                           .arg(QString::fromStdString(s.source)));
    }
    if (_summaries.empty() && !_display) _message->setText(tr_(_lang, "sessions_none"));
    // Coming to the page shows the newest session rather than an empty timeline.
    if (!_display && !_summaries.empty()) _list->setCurrentRow(0), open_file(_store.folder() / _summaries[0].file);
}

bool SessionView::open_file(const fs::path& file) {
    auto loaded = session::load_session_file(file);
    if (!loaded.session) {
        _message->setText(tr_(_lang, session::message_key(loaded.error)));
        return false;
    }
    show_display(prepare_session(std::move(loaded), _settings ? _settings() : session::DetectorSettings{}, _lang));
    return true;
}

bool SessionView::import_file(const fs::path& file) {
    auto loaded = session::load_session_file(file);
    if (!loaded.session) {
        _message->setText(tr_(_lang, session::message_key(loaded.error)));
        return false;
    }
    const auto& s = *loaded.session;
    const fs::path target = _store.new_file(s.header.started_at > 0 ? s.header.started_at : std::time(nullptr));
    {
        session::SessionWriter w(target, s.header, IMPORT_CAP_BYTES);
        for (const auto& p : s.polls) w.add_poll(p);
        w.finish(s.ended_at.value_or(0.0));
    }
    session::index_session(_store, target, _settings ? _settings() : session::DetectorSettings{});
    refresh();
    show_display(prepare_session(std::move(loaded), _settings ? _settings() : session::DetectorSettings{}, _lang));
    return true;
}

void SessionView::show_display(SessionDisplay d) {
    const double origin = d.session.header.started_at;
    std::vector<GraphPoint> points;
    std::vector<GraphMarker> markers;
    for (const auto& p : d.session.polls) {
        for (const auto& g : graph_points(p)) points.push_back({g.t - origin, g.ms});
    }
    for (const auto& e : d.events) markers.push_back({session::event_offset_s(d.session, e), e.kind});
    _graph->set_data(std::move(points), markers);
    _graph->set_source_label(tr_(_lang, d.stats.per_frame ? "session_per_frame" : "session_per_poll"));

    auto series = [&](std::optional<double> HardwareSnapshot::*field, const char* key, const std::string& c) {
        ChartSeries s{tr_(_lang, key), c, {}};
        for (const auto& p : d.session.polls)
            if (auto v = p.*field) s.points.emplace_back(p.timestamp - origin, *v);
        return s;
    };
    _loads->set_series({series(&HardwareSnapshot::cpu_load_pct, "cpu_load", _palette.accent),
                        series(&HardwareSnapshot::gpu_load_pct, "gpu_load", _palette.success),
                        series(&HardwareSnapshot::cpu_temp_c, "cpu_temp", _palette.metric_value),
                        series(&HardwareSnapshot::gpu_temp_c, "gpu_temp", _palette.critical)},
                       markers);
    _clocks->set_series({series(&HardwareSnapshot::cpu_clock_mhz, "session_cpu_clock", _palette.metric_value),
                         series(&HardwareSnapshot::gpu_core_clock_mhz, "session_gpu_clock", _palette.success)},
                        markers);
    _network->set_series({series(&HardwareSnapshot::ping_ms, "ping", _palette.accent),
                          series(&HardwareSnapshot::packet_loss_pct, "packet_loss", _palette.critical)},
                         markers);
    // Up to one and a half times the 99th percentile: the slow tail lands in the last bin.
    const double top = std::max(20.0, std::ceil(d.stats.ft_p99_ms.value_or(20.0) * 1.5 / 10.0) * 10.0);
    _histogram->set_histogram(session::frame_time_histogram(session::session_frame_times(d.session), top,
                                                            static_cast<int>(std::min(100.0, top))));
    session::LoadResult none;
    QString text = QString::fromStdString(session::analysis_text(d.session, d.stats, {}, none, _lang));
    _stats->setText(text.trimmed());
    _message->setText(QString::fromStdString(d.notes));
    {
        QSignalBlocker block(_events);
        _events->clear();
        for (const auto& e : d.events) {
            const bool drop = e.kind == "fps_drop";
            std::string line = common::substitute(i18n::t(_lang, drop ? "analyse_event_drop" : "analyse_event_hitch"),
                                                  {{"at", common::fixed(session::event_offset_s(d.session, e), 2)},
                                                   {"before", common::fixed(e.before, drop ? 0 : 1)},
                                                   {"during", common::fixed(e.during, drop ? 0 : 1)},
                                                   {"pct", common::fixed(drop ? e.pct : e.pct / 100.0, drop ? 0 : 1)}});
            if (!e.top_processes.empty())
                line += "\n" + i18n::t(_lang, "session_top_processes") + ": " + e.top_processes;
            _events->addItem(QString::fromStdString(line));
        }
    }
    const double t1 = d.session.polls.empty() ? 1.0 : d.session.polls.back().timestamp - origin;
    _display = std::move(d);
    set_visible_range(0.0, std::max(1.0, t1));
}

void SessionView::set_visible_range(double t0, double t1) {
    if (!(t1 > t0)) return;
    _graph->set_visible_range(t0, t1);
    for (auto* c : {_loads, _clocks, _network}) c->set_range(t0, t1);
}

void SessionView::_export() {
    if (!_display) return;
    auto base = ask_export_base ? ask_export_base() : std::nullopt;
    if (!base) return;
    auto err = session::export_session_csv(_display->session, *base);
    _message->setText(err ? QString::fromStdString(*err)
                          : tr_(_lang, "session_exported") + " " + QString::fromStdString(base->string()) +
                                "_frames.csv");
}

void SessionView::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    _graph->configure_palette(palette);
    for (auto* c : {_loads, _clocks, _network}) c->set_palette(palette);
    _histogram->set_palette(palette);
    _title->setStyleSheet(QString("color: %1;").arg(QString::fromStdString(palette.text)));
    _stats->setStyleSheet(QString("color: %1;").arg(QString::fromStdString(palette.text)));
    _message->setStyleSheet(QString("color: %1;").arg(QString::fromStdString(palette.warning)));
}

void SessionView::update_language(const std::string& lang) {
    _lang = lang;
    _captions();
    refresh();
}

}  // namespace velmora::ui
