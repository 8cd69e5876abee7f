#pragma once
// The AI console beside the dashboard: a read-only log in which the program
// talks to the user (status lines, alerts, detector events, questions, AI
// answers with their tip), the question entry with the analyse button, the
// Copy all / Export toolbar and the banner that leads to the settings when
// no AI key is configured.
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QDateTime>
#include <QTextCharFormat>
#include <QTime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell_open.hpp"
#include "ui/theme.hpp"

class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QPlainTextEdit;

namespace velmora::ui {

// Most text blocks (lines) the log view shows; the oldest leave the view
// first, so the text layout stays fast in a long session. The log itself keeps
// every message whole (Copy all and Export), and the view says when it shows
// only the latest part.
inline constexpr int CONSOLE_MAX_BLOCKS = 10000;

// The console's ways out to the desktop, replaceable by tests.
struct AiConsoleHooks {
    // The system step behind shell_open (the acceptance rule always applies).
    platform::ShellOpener open_link;
    // Local wall-clock time of a new message.
    std::function<QTime()> now;
    // Local date and time for the suggested export file name.
    std::function<QDateTime()> now_date_time;
    // The save dialog: the chosen path, or absent when cancelled.
    std::function<std::optional<std::filesystem::path>(QWidget* parent, const QString& title,
                                                       const QString& suggested_name, const QStringList& filters)>
        ask_save_path;
    // Message boxes: an information and an error.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> inform;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> error;
    // Writes the log (text, language, path) and returns the written path;
    // raises on failure. The AI console export by default.
    std::function<std::filesystem::path(const std::string& text, const std::string& lang,
                                        const std::filesystem::path& path)>
        export_log;
};

class AiConsole : public QFrame {
public:
    AiConsole(QWidget* parent, const ThemePalette& palette, std::string lang,
              std::function<void(const std::string&)> on_send, std::function<void()> on_open_settings = {},
              AiConsoleHooks hooks = {});
    ~AiConsole() override;

    // Appends one message at `level` ("info", "warning", "critical", "user";
    // any other shows in the text colour), with a tip line when `tip` is not blank.
    void append_message(const std::string& text, const std::string& level = "info",
                        const std::optional<std::string>& tip = std::nullopt);
    void set_enabled(bool enabled);
    void set_api_key_configured(bool configured);
    // The whole log as plain text: every message of the session, uncut, also
    // those the view no longer shows.
    std::string get_text() const;
    // True once the view shows only the latest part of the log.
    bool view_trimmed() const;
    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

    // The parts a user touches (tests drive them like a user).
    QPlainTextEdit* log_view() const { return log_; }
    QLineEdit* input() const { return input_; }
    QPushButton* send_button() const { return send_; }
    QPushButton* copy_all_button() const { return copy_all_; }
    QPushButton* export_button() const { return export_; }
    QFrame* banner() const { return banner_; }
    QLabel* title_label() const { return title_; }

    void copy_all();
    void export_log();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Log;
    void build_banner(QBoxLayout* outer);
    void build_header(QBoxLayout* outer);
    void build_log(QBoxLayout* outer);
    void build_input_row(QBoxLayout* outer);
    void submit();
    void place_header(bool stacked);
    void apply_styles();
    void recolour_log();
    void open_link(const QString& link);
    void copy_selection_or_all();
    void select_all();
    QString tr_(const char* key) const;

    ThemePalette palette_;
    std::string lang_;
    std::function<void(const std::string&)> on_send_;
    std::function<void()> on_open_settings_;
    AiConsoleHooks hooks_;
    bool api_key_configured_ = true;
    bool scroll_pending_ = false;
    std::vector<QTextCharFormat> formats_;  // by role, for the current palette

    QFrame* banner_ = nullptr;
    QLabel* banner_text_ = nullptr;
    QGridLayout* header_ = nullptr;
    bool header_stacked_ = false;
    QLabel* title_ = nullptr;
    QPushButton* copy_all_ = nullptr;
    QPushButton* export_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QLabel* trimmed_note_ = nullptr;
    QString full_log_;          // the whole log, as Copy all and Export give it
    bool message_cut_ = false;  // a message was cut in the view
    QLineEdit* input_ = nullptr;
    QPushButton* send_ = nullptr;
};

}  // namespace velmora::ui
