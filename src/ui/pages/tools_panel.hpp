#pragma once
// The "Internet test" page: a speed test card and an advanced ping card. One
// test runs at a time on a worker thread; its progress and result come back
// to the UI thread, and a page that dies first is never called back.
#include <QFrame>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "network/ping_test.hpp"
#include "network/speedtest_runner.hpp"
#include "session/launcher.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/theme.hpp"

class QBoxLayout;
class QCheckBox;
class QLineEdit;
class QScrollArea;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace velmora::ui {

// Where the tests go: the speed test's servers, client and pinger, and the
// ping test's pinger, clock and sleep. Defaults are the real ones; tests hand
// in loopback servers and fake pings.
struct ToolsEnvironment {
    network::SpeedTestConfig speed;
    std::string speed_ping_host = "1.1.1.1";
    int speed_ping_count = 20;
    network::PingTestEnvironment ping;
};

class ToolsPanel : public QFrame {
    Q_OBJECT
public:
    using HistoryFn = std::function<void(const std::string& kind, const std::string& source, const std::string& text)>;

    ToolsPanel(QWidget* parent, const ThemePalette& palette, const std::string& lang, HistoryFn on_history = {});
    // Cancels a running test; it finishes on its own and reports to nobody.
    ~ToolsPanel() override;
    // Where the tests run (default: session::shared_thread_launcher()).
    void use_launcher(std::shared_ptr<session::Launcher> launcher);
    ToolsPanel(const ToolsPanel&) = delete;
    ToolsPanel& operator=(const ToolsPanel&) = delete;

    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

    void set_environment(ToolsEnvironment env);
    // Closing waits for a running test at most until `deadline` (the window's
    // one deadline for all its pages); unset: PAGE_CLOSE_WAIT from the start of closing.
    void set_close_deadline(std::chrono::steady_clock::time_point deadline) { _close_deadline = deadline; }

    // The two buttons' actions.
    void start_speed_test();
    void start_ping_test();
    bool busy() const { return _busy; }

    // The user's own ping targets (validated host names or addresses), shown
    // after the built-in servers; `on_change` gets the whole list after an
    // addition, for the settings.
    using HostsFn = std::function<void(const std::vector<std::string>& hosts)>;
    void set_custom_hosts(std::vector<std::string> hosts, HostsFn on_change = {});
    // Adds the host typed in the entry, as the Add button does; false when refused.
    bool add_custom_host();
    const std::vector<std::string>& custom_hosts() const { return _custom_hosts; }

    // Applies the preset at this position of the preset menu.
    void choose_preset(int index);
    void choose_server(int index);

    struct Job;  // one running test, shared with its worker thread

private:
    struct Card {
        QWidget* frame = nullptr;
        QLabel* title = nullptr;
        QLabel* desc = nullptr;
        QProgressBar* progress = nullptr;
        QLabel* status = nullptr;
        QPlainTextEdit* result = nullptr;
        QPushButton* run = nullptr;
    };
    struct SliderRow {
        QLabel* label = nullptr;
        QSlider* slider = nullptr;
        int min = 0;
        int step = 1;
        const char* key = "";
    };

    // A slider's caption key and its values: `steps` equal steps from `min` to `max`.
    struct SliderSpec {
        const char* name;
        const char* key;
        int min;
        int max;
        int steps;
        int initial;
    };

    void _build();
    // The scroll area and the two columns inside it; returns the scrolled body.
    QWidget* _build_columns();
    void _build_speed_card(QWidget* body, QBoxLayout* column);
    void _build_ping_card(QWidget* body, QBoxLayout* column);
    void _build_slider(QBoxLayout* col, SliderRow& row, const SliderSpec& spec);
    // Preset and server menus, and the entry for a server of the user's own.
    void _build_server_rows(QBoxLayout* col);
    void _connect_controls();
    void _build_card(Card& card, QWidget* parent, const char* name);
    void _apply_language();
    void _apply_palette();
    void _refresh_slider_labels();
    int _slider_value(const SliderRow& row) const;
    void _set_slider_value(SliderRow& row, double value);
    bool _begin(Card& card);
    void _launch(Card& card, std::function<void(std::shared_ptr<Job>)> body);
    void _on_progress(Card* card, const std::string& key, double fraction);
    void _finish(Card* card, const std::string& kind, const std::string& source, const std::string& text, bool failed,
                 const char* status_key = nullptr);
    void resizeEvent(QResizeEvent* event) override;
    void _report(const std::string& kind, const std::string& source, const std::string& text);

    ThemePalette _palette;
    std::string _lang;
    HistoryFn _on_history;
    ToolsEnvironment _env;
    std::shared_ptr<UiChannel> _channel;
    std::shared_ptr<session::Launcher> _launcher = session::shared_thread_launcher();
    std::shared_ptr<Job> _job;
    bool _busy = false;
    int _preset_index = 0;
    std::optional<std::chrono::steady_clock::time_point> _close_deadline;

    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
    Card _speed;
    Card _ping;
    SliderRow _packet;
    SliderRow _freq;
    SliderRow _duration;
    SliderRow _delay;
    QLabel* _preset_label = nullptr;
    QComboBox* _preset_menu = nullptr;
    QLabel* _server_label = nullptr;
    QComboBox* _server_menu = nullptr;
    QCheckBox* _warmup = nullptr;
    QLineEdit* _host_entry = nullptr;
    QPushButton* _host_add = nullptr;
    QLabel* _host_status = nullptr;
    std::vector<std::string> _custom_hosts;
    HostsFn _on_hosts_changed;
    QScrollArea* _scroll = nullptr;
    QBoxLayout* _columns = nullptr;
    void _fill_servers();
    void _place_columns();
    QLabel* _plan = nullptr;
};

// The filled result texts of the two cards.
std::string speed_result_text(const std::string& lang, const network::SpeedTestResult& r);
std::string ping_result_text(const std::string& lang, const network::AdvancedPingResult& r);

}  // namespace velmora::ui
