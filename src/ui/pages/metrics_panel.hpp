#pragma once
// The live half of the dashboard: ten ring gauges, seven metric cards, the
// status line and the two RTSS aids, fed one snapshot at a time.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/snapshot.hpp"
#include "platform/shell_open.hpp"
#include "ui/pages/dashboard_view.hpp"
#include "ui/theme.hpp"

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora::ui {

class LiveGraphCard;
class MetricCard;
class RingGauge;

// The panel's ways out to the machine, replaceable by tests.
struct MetricsPanelHooks {
    // Whether RTSS is installed; asked for every snapshot, so it must be quick.
    std::function<bool()> rtss_installed;
    // The system step behind shell_open for the download link.
    platform::ShellOpener open_link;
    // Whether frames come from RTSS (its aids) or the frame probe (its help); asked
    // once. Absent: the platform's own choice.
    std::function<bool()> frames_from_rtss;
    // The probe library for the OpenGL preload line; asked once. Absent: the bare file name.
    std::function<std::optional<std::filesystem::path>()> probe_library;
    // Whether the user has installed the frame probe (its layer manifest
    // exists); asked once. Empty: the manifest in the user's data folder.
    std::function<bool()> probe_installed;
};

class MetricsPanel : public QWidget {
public:
    MetricsPanel(QWidget* parent, const ThemePalette& palette, std::string lang,
                 std::function<void()> on_open_rtss = {}, MetricsPanelHooks hooks = {});
    ~MetricsPanel() override;

    // Renders one snapshot; temperatures in °C, frame time in ms.
    void update_snapshot(const telemetry::HardwareSnapshot& snap, double cpu_warn = 85.0, double cpu_crit = 95.0,
                         double gpu_warn = 85.0, double gpu_crit = 95.0, double ft_warn = 33.0);
    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

    // What a user sees (tests read it).
    RingGauge* ring(Ring r) const { return rings_[static_cast<std::size_t>(r)]; }
    MetricCard* card(Card c) const { return cards_[static_cast<std::size_t>(c)]; }
    QLabel* description_label() const { return desc_; }
    QLabel* status_dot() const { return dot_; }
    QLabel* status_label() const { return status_; }
    QPushButton* rtss_button() const { return rtss_button_; }
    QFrame* rtss_help() const { return help_; }
    QLabel* rtss_download_link() const { return link_; }
    const DashboardState& state() const { return state_; }
    LiveGraphCard* live_graph() const { return live_graph_; }
    // Whether the aids are currently shown (independent of the window being on screen).
    bool rtss_button_shown() const { return button_shown_; }
    bool rtss_help_shown() const { return help_shown_; }
    // The frame probe's help block (Linux) and its two copyable launch lines.
    QFrame* probe_help() const { return probe_help_; }
    bool probe_help_shown() const { return probe_help_shown_; }
    QLabel* probe_steam_line() const { return probe_steam_line_; }
    QLabel* probe_gl_line() const { return probe_gl_line_; }  // shortened to fit; whole in its tooltip
    // Once the probe is installed the help is one line that opens the rest.
    QPushButton* probe_fold() const { return probe_fold_; }
    void set_probe_help_open(bool open);
    QPushButton* probe_steam_copy() const { return probe_steam_copy_; }
    QPushButton* probe_gl_copy() const { return probe_gl_copy_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void apply_styles();
    void apply_captions();
    void show_ring(const RingView& view, std::size_t index);
    void show_card(const CardView& view, std::size_t index);
    void open_download_page();
    void build_status_row(QVBoxLayout* outer);
    void build_rtss_help(QVBoxLayout* outer);
    void build_probe_help();
    void build_scroll_area(QVBoxLayout* outer);
    void build_rings(QWidget* content, QVBoxLayout* content_layout);
    void build_cards(QWidget* content, QVBoxLayout* content_layout);
    void fit_value(QLabel* label, int design_pt);
    void show_view(const DashboardView& view);
    void show_unshown();  // the view kept off the screen, once the panel is on it
    bool off_screen() const;
    std::string probe_gl_text() const;
    void elide_gl_line();
    void reflow_rings();

    ThemePalette palette_;
    std::string lang_;
    std::function<void()> on_open_rtss_;
    MetricsPanelHooks hooks_;
    DashboardState state_;

    QLabel* title_ = nullptr;
    QLabel* desc_ = nullptr;
    QLabel* dot_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* rtss_button_ = nullptr;
    QFrame* help_ = nullptr;
    QLabel* help_text_ = nullptr;
    QLabel* link_ = nullptr;
    bool windows_ = true;
    std::string probe_library_;
    QFrame* probe_help_ = nullptr;
    QLabel* probe_msg_ = nullptr;
    QLabel* probe_hint_ = nullptr;
    QLabel* probe_steam_label_ = nullptr;
    QLabel* probe_steam_line_ = nullptr;
    QPushButton* probe_steam_copy_ = nullptr;
    QLabel* probe_gl_label_ = nullptr;
    QLabel* probe_gl_line_ = nullptr;
    QPushButton* probe_gl_copy_ = nullptr;
    QPushButton* probe_fold_ = nullptr;  // only once the probe is installed
    bool probe_help_open_ = true;
    QScrollArea* scroll_ = nullptr;
    QGridLayout* ring_grid_ = nullptr;
    int ring_columns_ = 0;  // four where they fit, else two
    std::array<RingGauge*, RING_COUNT> rings_{};
    std::array<MetricCard*, CARD_COUNT> cards_{};
    LiveGraphCard* live_graph_ = nullptr;
    // Ring and card value labels with their font size (pt) when the text fits.
    std::vector<std::pair<QLabel*, int>> fitted_;
    // Each fitted label's text widths (px) at its design size: the figures
    // come back to the same few texts, and measuring one shapes it anew.
    std::vector<QHash<QString, int>> design_widths_;
    // The view of the last snapshot that came while the panel was off the
    // screen (another page, the window minimised or in the tray): shown when
    // the panel is back. Its state (the game's extremes) moved on meanwhile.
    std::optional<DashboardView> unshown_;
    QPointer<QWidget> watched_window_;  // its window-state changes reach eventFilter

    // What each widget shows now, so a poll touches only what changed.
    std::array<std::optional<RingView>, RING_COUNT> shown_rings_;
    std::array<std::optional<CardView>, CARD_COUNT> shown_cards_;
    std::string shown_status_;
    std::string shown_dot_;
    bool button_shown_ = false;
    bool help_shown_ = false;
    bool probe_help_shown_ = false;
};

}  // namespace velmora::ui
