#pragma once
// What the history, network tools and system pages share: the dialogs they
// open (a seam tests fill), text conversion, the common button and card looks,
// and a safe way for a worker thread to hand work to the UI thread of a page
// that may already be gone.
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ui/theme.hpp"

class QPushButton;
class QWidget;

namespace velmora::ui {

// The longest a page's destructor waits for its worker when no deadline was
// set: the window's whole close stays within this.
inline constexpr std::chrono::milliseconds PAGE_CLOSE_WAIT{2000};

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string to_std(const QString& s) { return s.toUtf8().toStdString(); }

// One entry of a save dialog's type list: its label and its patterns ("*.html").
struct FileFilter {
    QString label;
    QString patterns;
};

// The dialogs a page opens. Each member is set; the defaults are the
// toolkit's native dialogs and message boxes. Tests replace them.
struct PageDialogs {
    // The chosen path, or empty when cancelled. `default_suffix` without dot.
    std::function<QString(QWidget* parent, const QString& title, const QString& suggested_name,
                          const QList<FileFilter>& filters, const QString& default_suffix)>
        save_file;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> info;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> error;
    // true when the user agrees.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirm;
};

PageDialogs native_page_dialogs();

// The path with its extension replaced by `.<fallback>` unless it is one of
// `allowed` (lower-case, without dot); a path without extension gets the fallback too.
QString with_allowed_extension(const QString& path, const QStringList& allowed, const QString& fallback);

// The file an export writes for the name the user typed: as typed when its
// extension is one of `offered` (lower-case, without dot), else with
// `.<chosen>` added (the format chosen in the dialog), so a typed name is
// never changed into that of another file.
QString export_path(const QString& typed, const QStringList& offered, const QString& chosen);

// Letters and digits of any script, "-" and "_" stay, every other character
// becomes "_"; leading and trailing "_" are removed; empty gives `fallback`.
QString safe_file_stem(const QString& name, const QString& fallback);

QColor color_of(const std::string& hex);

// A word-wrapped label that wraps at its maximum width even inside a wider
// column, and tells its layout the height of that wrap (a plain QLabel
// reports the height for the full column width and ends up overlapped).
class WrapLabel : public QLabel {
public:
    explicit WrapLabel(QWidget* parent = nullptr, int wrap_width = QWIDGETSIZE_MAX) : QLabel(parent) {
        setWordWrap(true);
        setMaximumWidth(wrap_width);
    }
    int heightForWidth(int width) const override { return QLabel::heightForWidth(std::min(width, maximumWidth())); }
};

// Style sheets of the common controls; each is applied to the one widget.
QString primary_button_style(const ThemePalette& p);
QString secondary_button_style(const ThemePalette& p, const std::string& background,
                               const QString& selector = "QPushButton");
QString card_style(const ThemePalette& p, const char* object_name);
QString label_style(const std::string& color, int point_size, bool bold = false);
// The one look of every combo box (field, drop-down strip with its arrow, list);
// `selector` narrows it to some boxes ("QComboBox#name").
QString combo_style(const ThemePalette& p, const QString& selector = "QComboBox");

// A ping target the user typed: a host name (letters, digits, "-" and dots,
// no label starting or ending with "-") or an IPv4 or IPv6 address, trimmed
// and lower-cased; absent for anything else. It only ever becomes one
// argument of the ping, never part of a command line.
std::optional<std::string> ping_host_of(std::string_view typed);

// A hand-over point from worker threads to the UI thread of one page. The
// page holds the object; workers hold a shared_ptr to it. `post` runs `fn` on
// the UI thread only while the page lives: after `close()` (the page's
// destructor) posts are dropped, and events already queued die with the
// context object.
class UiChannel {
public:
    explicit UiChannel(QObject* context) : _context(context) {}
    void post(std::function<void()> fn);
    void close();
    bool open() const;

private:
    mutable std::mutex _mutex;
    QObject* _context;  // guarded by _mutex; null once closed
};

}  // namespace velmora::ui
