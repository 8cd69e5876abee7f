#pragma once
// The dashboard's live graph card, under the FPS and frame-time cards: a
// header that folds it away, the window (10/30/60 s), frame time or FPS, a
// fixed-scale switch, and the graph fed one snapshot at a time.
#include <functional>
#include <optional>
#include <string>

#include <QFrame>

#include "telemetry/snapshot.hpp"
#include "ui/theme.hpp"
#include "ui/widgets/frame_time_graph.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace velmora::ui {

// What the card remembers between runs (config keys live_graph_*).
struct LiveGraphPrefs {
    bool collapsed = false;
    int window_s = 10;  // s: 10, 30 or 60
    bool fps_mode = false;
    bool fixed_scale = false;
    bool operator==(const LiveGraphPrefs&) const = default;
};

class LiveGraphCard : public QFrame {
    Q_OBJECT
public:
    LiveGraphCard(QWidget* parent, const ThemePalette& palette, std::string lang);

    void set_prefs(const LiveGraphPrefs& prefs);
    const LiveGraphPrefs& prefs() const { return _prefs; }
    // Called whenever the user changes a preference.
    std::function<void(const LiveGraphPrefs&)> on_prefs_changed;

    void add_snapshot(const telemetry::HardwareSnapshot& snap, double ft_warn_ms);
    void add_event(double t, const std::string& kind);
    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

    FrameTimeGraph* graph() const { return _graph; }
    QToolButton* fold_button() const { return _fold; }

private:
    void _apply();
    void _captions();
    ThemePalette _palette;
    std::string _lang;
    LiveGraphPrefs _prefs;
    bool _per_frame = false;
    std::optional<double> _threshold_ms;  // ms, as last handed to the graph
    QLabel* _title = nullptr;
    QToolButton* _fold = nullptr;
    QComboBox* _window = nullptr;
    QComboBox* _mode = nullptr;
    QCheckBox* _fixed = nullptr;
    QWidget* _body = nullptr;
    FrameTimeGraph* _graph = nullptr;
};

}  // namespace velmora::ui
