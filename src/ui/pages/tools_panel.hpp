#pragma once
// The "Internet test" page: a speed test card and an advanced ping card. One
// test runs at a time on a worker thread; its progress and result come back
// to the UI thread, and a page that dies first is never called back.
#include <QFrame>

#include <functional>
#include <memory>
#include <string>

#include "network/ping_test.hpp"
#include "network/speedtest_runner.hpp"
#include "session/launcher.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/theme.hpp"

class QCheckBox;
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

    // The two buttons' actions.
    void start_speed_test();
    void start_ping_test();
    bool busy() const { return _busy; }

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

    void _build();
    void _build_card(Card& card, QWidget* parent, const char* name);
    void _apply_language();
    void _apply_palette();
    void _refresh_slider_labels();
    int _slider_value(const SliderRow& row) const;
    void _set_slider_value(SliderRow& row, double value);
    bool _begin(Card& card);
    void _launch(Card& card, std::function<void(std::shared_ptr<Job>)> body);
    void _on_progress(Card* card, const std::string& key, double fraction);
    void _finish(Card* card, const std::string& kind, const std::string& source, const std::string& text, bool failed);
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
    QLabel* _plan = nullptr;
};

// The filled result texts of the two cards.
std::string speed_result_text(const std::string& lang, const network::SpeedTestResult& r);
std::string ping_result_text(const std::string& lang, const network::AdvancedPingResult& r);

}  // namespace velmora::ui
