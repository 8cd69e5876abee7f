#pragma once
// The "My system" page: the hardware inventory as a hero card with the
// computer's identity and chips, then one card per report section. The read
// runs on a "system-inventory" worker thread; exports run on the UI thread.
#include <QFrame>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "reports/system_inventory.hpp"
#include "common/clock.hpp"
#include "session/launcher.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/theme.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora::ui {

class SystemInfoPanel : public QFrame {
    Q_OBJECT
public:
    // Reads the inventory (force: skip the process-wide cache). Runs on the worker.
    using ReadFn = std::function<reports::SystemInventory(bool force)>;

    SystemInfoPanel(QWidget* parent, const ThemePalette& palette, const std::string& lang);
    // A read in progress (bounded by the reader's own time limit) goes on;
    // its result goes nowhere.
    ~SystemInfoPanel() override;
    // Where the reads run (default: session::shared_thread_launcher()).
    void use_launcher(std::shared_ptr<session::Launcher> launcher);
    SystemInfoPanel(const SystemInfoPanel&) = delete;
    SystemInfoPanel& operator=(const SystemInfoPanel&) = delete;

    // Starts a cached read the first time; nothing once an inventory arrived
    // or while one is read.
    void ensure_loaded();
    // Reads again (the Refresh button passes force = true).
    void refresh(bool force = true);
    void export_inventory();

    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

    // Seams: the reader, the dialogs, the clock of the report time, and the
    // child runner a PDF export starts the browser through.
    void set_reader(ReadFn reader) { _reader = std::move(reader); }
    void set_dialogs(PageDialogs dialogs) { _dialogs = std::move(dialogs); }
    void set_clock(const common::Clock& clock) { _clock = &clock; }
    void set_export_runner(reports::ProcessRunner run) { _export_run = std::move(run); }
    // Closing waits for a read in progress at most until `deadline`; unset:
    // PAGE_CLOSE_WAIT from the start of closing.
    void set_close_deadline(std::chrono::steady_clock::time_point deadline) { _close_deadline = deadline; }

    bool loading() const { return _loading; }
    const std::optional<reports::SystemInventory>& inventory() const { return _inventory; }

private:
    void _build();
    void _apply_language();
    void _apply_palette();
    void _clear_body();
    void _show_status(const QString& text);
    void _render();
    void _received(reports::SystemInventory inv);

    ThemePalette _palette;
    std::string _lang;
    ReadFn _reader;
    PageDialogs _dialogs;
    const common::Clock* _clock;
    reports::ProcessRunner _export_run;
    std::shared_ptr<UiChannel> _channel;
    std::shared_ptr<session::Launcher> _launcher = session::shared_thread_launcher();
    struct Read;  // one inventory read, shared with its worker thread
    std::shared_ptr<Read> _read;

    std::optional<reports::SystemInventory> _inventory;
    bool _loading = false;
    std::optional<std::chrono::steady_clock::time_point> _close_deadline;

    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
    QPushButton* _refresh = nullptr;
    QPushButton* _export = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _body_layout = nullptr;
    QLabel* _status = nullptr;
};

}  // namespace velmora::ui
