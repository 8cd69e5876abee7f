#pragma once
// The Sessions page: the recorded and imported sessions, and one session's
// timeline — frame time/FPS, CPU/GPU load and temperatures, clocks, ping and
// loss on one time axis with zoom (wheel) and pan (drag), event markers with
// the top processes at that moment, a frame-time histogram and the run's
// statistics. Imports MangoHud and PresentMon logs; exports CSV.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "session/log_import.hpp"
#include "session/session_analysis.hpp"
#include "session/session_stats.hpp"
#include "session/session_store.hpp"
#include "ui/theme.hpp"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace velmora::ui {

class FrameTimeGraph;
class TimelineChart;
class HistogramChart;

// The series a timeline chart draws: (s from the session's start, value).
struct ChartSeries {
    QString name;
    std::string color;  // "#rrggbb"
    std::vector<std::pair<double, double>> points;
};

// Everything the page shows of one session, worked out without widgets.
struct SessionDisplay {
    session::Session session;
    std::vector<session::SessionEvent> events;
    session::SessionStats stats;
    std::string notes;  // skipped rows, a dropped tail
};
SessionDisplay prepare_session(session::LoadResult loaded, const session::DetectorSettings& settings,
                               std::string_view lang);

class SessionView : public QWidget {
public:
    SessionView(QWidget* parent, const ThemePalette& palette, std::string lang, std::filesystem::path folder,
                std::function<session::DetectorSettings()> settings);

    // Re-reads the list of sessions.
    void refresh();
    // Opens a session file or log (true when it could be read).
    bool open_file(const std::filesystem::path& file);
    // Imports a log as a session of the list: read, kept in the sessions folder, opened.
    bool import_file(const std::filesystem::path& file);
    void show_display(SessionDisplay display);
    void set_visible_range(double t0, double t1);  // s from the session's start

    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);
    // Where file dialogs are asked (tests answer them).
    std::function<std::optional<std::filesystem::path>()> ask_open_file;
    std::function<std::optional<std::filesystem::path>()> ask_export_base;

    // Recording on/off and the size cap (MB), and "delete recorded sessions".
    void set_recording_settings(bool enabled, int cap_mb);
    std::function<void(bool enabled, int cap_mb)> on_recording_settings;
    std::function<void()> on_delete_all;

    QListWidget* session_list() const { return _list; }
    FrameTimeGraph* graph() const { return _graph; }
    QLabel* stats_label() const { return _stats; }
    QLabel* message_label() const { return _message; }
    QListWidget* event_list() const { return _events; }
    const std::optional<SessionDisplay>& display() const { return _display; }

private:
    QBoxLayout* _build_list_column();
    // The scrolled right side: statistics, the charts and the events.
    QWidget* _build_timeline();
    void _connect_controls();
    // The system's file dialogs where no one handed in others.
    void _use_file_dialogs();
    void _captions();
    void _export();
    ThemePalette _palette;
    std::string _lang;
    session::SessionStore _store;
    std::function<session::DetectorSettings()> _settings;
    std::vector<session::SessionSummary> _summaries;
    std::optional<SessionDisplay> _display;

    QLabel* _title = nullptr;
    QListWidget* _list = nullptr;
    QPushButton* _import = nullptr;
    QPushButton* _export_button = nullptr;
    QCheckBox* _recording = nullptr;
    QLabel* _cap_label = nullptr;
    QSpinBox* _cap = nullptr;
    QPushButton* _delete = nullptr;
    QComboBox* _mode = nullptr;
    QLabel* _message = nullptr;
    QLabel* _stats = nullptr;
    FrameTimeGraph* _graph = nullptr;
    TimelineChart* _loads = nullptr;
    TimelineChart* _clocks = nullptr;
    TimelineChart* _network = nullptr;
    HistogramChart* _histogram = nullptr;
    QListWidget* _events = nullptr;
};

}  // namespace velmora::ui
