#include "ui/widgets/live_graph_card.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/strings.hpp"

namespace velmora::ui {
namespace {
QString tr_(const std::string& lang, const char* key) { return QString::fromStdString(i18n::t(lang, key)); }
constexpr int WINDOWS[] = {10, 30, 60};  // s
}  // namespace

LiveGraphCard::LiveGraphCard(QWidget* parent, const ThemePalette& palette, std::string lang)
    : QFrame(parent), _palette(palette), _lang(std::move(lang)) {
    setObjectName("LiveGraphCard");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 6, 10, 8);
    outer->setSpacing(4);
    auto* head = new QHBoxLayout();
    _fold = new QToolButton(this);
    _fold->setObjectName("LiveGraphFold");
    _fold->setAutoRaise(true);
    _title = new QLabel(this);
    // Wrapped where the dashboard is narrow (two columns of rings) rather than
    // widening it past the window.
    _title->setWordWrap(true);
    _window = new QComboBox(this);
    for (int w : WINDOWS) _window->addItem(QString("%1 s").arg(w), w);
    _mode = new QComboBox(this);
    _fixed = new QCheckBox(this);
    head->addWidget(_fold);
    head->addWidget(_title, 1);
    head->addWidget(_window);
    head->addWidget(_mode);
    head->addWidget(_fixed);
    outer->addLayout(head);
    _body = new QWidget(this);
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    _graph = new FrameTimeGraph(_body, _palette);
    body->addWidget(_graph);
    outer->addWidget(_body);
    _captions();
    auto changed = [this] {
        _prefs.window_s = _window->currentData().toInt();
        _prefs.fps_mode = _mode->currentIndex() == 1;
        _prefs.fixed_scale = _fixed->isChecked();
        _apply();
        if (on_prefs_changed) on_prefs_changed(_prefs);
    };
    connect(_window, &QComboBox::currentIndexChanged, this, changed);
    connect(_mode, &QComboBox::currentIndexChanged, this, changed);
    connect(_fixed, &QCheckBox::toggled, this, changed);
    connect(_fold, &QToolButton::clicked, this, [this] {
        _prefs.collapsed = !_prefs.collapsed;
        _apply();
        if (on_prefs_changed) on_prefs_changed(_prefs);
    });
    configure_palette(palette);
    _apply();
}

void LiveGraphCard::_captions() {
    QSignalBlocker block(_mode);
    const int mode = _mode->currentIndex();
    _mode->clear();
    _mode->addItem(tr_(_lang, "frametime"));
    _mode->addItem(tr_(_lang, "fps"));
    _mode->setCurrentIndex(mode < 0 ? 0 : mode);
    _title->setText(tr_(_lang, "live_graph_title"));
    _fixed->setText(tr_(_lang, "graph_fixed_scale"));
    _graph->set_source_label(tr_(_lang, _per_frame ? "session_per_frame" : "session_per_poll"));
}

void LiveGraphCard::set_prefs(const LiveGraphPrefs& prefs) {
    _prefs = prefs;
    QSignalBlocker a(_window), b(_mode), c(_fixed);
    const int wi = _window->findData(prefs.window_s);
    _window->setCurrentIndex(wi < 0 ? 0 : wi);
    _prefs.window_s = _window->currentData().toInt();
    _mode->setCurrentIndex(prefs.fps_mode ? 1 : 0);
    _fixed->setChecked(prefs.fixed_scale);
    _apply();
}

void LiveGraphCard::_apply() {
    _body->setVisible(!_prefs.collapsed);
    _window->setVisible(!_prefs.collapsed);
    _mode->setVisible(!_prefs.collapsed);
    _fixed->setVisible(!_prefs.collapsed);
    _fold->setText(_prefs.collapsed ? QStringLiteral("▸") : QStringLiteral("▾"));
    _graph->set_window_s(_prefs.window_s);
    _graph->set_mode(_prefs.fps_mode ? GraphMode::FPS : GraphMode::FRAME_TIME);
    _graph->set_fixed_scale(_prefs.fixed_scale);
}

void LiveGraphCard::add_snapshot(const telemetry::HardwareSnapshot& snap, double ft_warn_ms) {
    const bool per_frame = !snap.frame_times_ms.empty();
    if (per_frame != _per_frame) {
        _per_frame = per_frame;
        _graph->set_source_label(tr_(_lang, _per_frame ? "session_per_frame" : "session_per_poll"));
    }
    // A poll without frames or a new threshold leaves the graph as it is drawn.
    if (ft_warn_ms != _threshold_ms) {
        _threshold_ms = ft_warn_ms;
        _graph->set_threshold_ms(ft_warn_ms);
    }
    const std::vector<GraphPoint> points = graph_points(snap);
    if (!points.empty()) _graph->add_points(points);
}

void LiveGraphCard::add_event(double t, const std::string& kind) { _graph->add_marker({t, kind}); }

void LiveGraphCard::configure_palette(const ThemePalette& palette) {
    _palette = palette;
    setStyleSheet(QString("QFrame#LiveGraphCard { background: %1; border-radius: 10px; }")
                      .arg(QString::fromStdString(palette.card)));
    _title->setStyleSheet(QString("color: %1;").arg(QString::fromStdString(palette.text_dim)));
    _graph->configure_palette(palette);
}

void LiveGraphCard::update_language(const std::string& lang) {
    _lang = lang;
    _captions();
}

}  // namespace velmora::ui
