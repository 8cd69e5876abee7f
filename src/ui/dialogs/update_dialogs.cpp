#include "ui/dialogs/update_dialogs.hpp"

#include "common/log.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSpacerItem>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <system_error>
#include <thread>

#include "common/text.hpp"
#include "platform/thread_name.hpp"
#include "i18n/strings.hpp"
#include "platform/child_process.hpp"
#include "platform/shell_open.hpp"

namespace velmora::ui {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t SWEEP_BYTES = 52'428'800;  // the bar sweeps once per 50 MiB without a total
constexpr double MIB = 1'048'576.0;

// Thrown from the progress report once the user has cancelled: it ends the
// transfer, and the download removes its partial file on the way out.
struct DownloadCancelled {};

// u8string may hold char8_t, which does not convert to std::string, so the bytes are copied one by
// one.
std::string utf8_of(const fs::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

// The error_code overload reports failure without throwing. The error is dropped, so a file that
// is missing or still in use does not disturb the caller.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Runs `fn` on the UI thread; nothing runs when `guard` is gone by then.
template <class Guard, class Fn>
void post_to_ui(Guard guard, Fn fn) {
    // The call is queued on the application object rather than on the dialog, so posting does not
    // depend on the dialog being alive.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, fn = std::move(fn)]() mutable {
            // The guard is tested on the UI thread, where the dialog is also deleted, so it cannot
            // vanish between the test and the call.
            if (guard) fn(guard.data());
        },
        Qt::QueuedConnection);
}

std::string card_sheet(const ThemePalette& p) {
    return "QDialog{background:" + p.bg +
           ";}"
           "#update_card{background:" +
           p.card + ";border:1px solid " + p.border +
           ";border-radius:14px;}"
           "QLabel{background:transparent;color:" +
           p.text +
           ";}"
           "#update_heading{font-size:20px;font-weight:bold;}"
           "#update_headline{font-size:14px;}"
           "#update_current{font-size:12px;color:" +
           p.text_dim +
           ";}"
           "#update_forced{font-size:13px;color:" +
           p.critical +
           ";}"
           "#update_notes_title{font-size:12px;font-weight:bold;color:" +
           p.text_dim +
           ";}"
           "#update_notes{background:" +
           p.input_bg + ";color:" + p.text + ";border:1px solid " + p.border +
           ";border-radius:6px;font-size:12px;}"
           "#update_percent{font-size:12px;color:" +
           p.text_dim +
           ";}"
           "QPushButton[kind=\"outline\"]{background:transparent;color:" +
           p.text_dim + ";border:1px solid " + p.border +
           ";border-radius:6px;padding:0 12px;}"
           "QPushButton[kind=\"outline\"]:hover{background:" +
           p.card_hover +
           ";}"
           "QPushButton[kind=\"primary\"]{background:" +
           p.accent + ";color:" + accent_text(p) +
           ";border:none;border-radius:6px;padding:0 12px;font-weight:bold;}"
           "QPushButton[kind=\"primary\"]:hover{background:" +
           p.accent_hover +
           ";}"
           "QProgressBar{background:" +
           p.border +
           ";border:none;border-radius:4px;}"
           "QProgressBar::chunk{background:" +
           p.accent + ";border-radius:4px;}";
}

// The frame both windows share: the themed sheet, a margin of the window's
// background around one card of a fixed size, and the card's column.
struct CardFrame {
    QFrame* card;
    QVBoxLayout* col;
};
CardFrame card_frame(QDialog* dialog, const ThemePalette& palette) {
    dialog->setStyleSheet(qstr(card_sheet(palette)));
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* card = new QFrame(dialog);
    card->setObjectName("update_card");
    outer->addWidget(card);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(22, 20, 22, 20);
    col->setSpacing(10);
    return {card, col};
}

// kind must be "outline" or "primary" to match a rule of card_sheet; any other value leaves the
// button without one. Auto-default is off so that Enter does not press a button the user has not
// chosen.
QPushButton* make_button(QWidget* parent, const QString& text, const char* name, const char* kind, int width) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("kind", kind);
    b->setFixedSize(width, 34);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// adjustSize comes first because centring needs the final size. The parent may be a child widget,
// so the geometry is taken from its top-level window. Without a parent or a valid geometry the
// dialog is not moved.
void centre_over_parent(QDialog* dialog) {
    dialog->adjustSize();
    if (QWidget* main = dialog->parentWidget(); main && main->window()->geometry().isValid())
        dialog->move(centred_over(main->window()->geometry(), dialog->size()));
}

void place_over_parent(QDialog* dialog) {
    centre_over_parent(dialog);
    dialog->show();
    dialog->raise();
}

}  // namespace

// A 480 x 300 dialog over an 800 x 600 window at (100, 100) lands at (100 + 160, 100 + 150) =
// (260, 250). A negative offset, from a dialog larger than the window, becomes 0.
QPoint centred_over(const QRect& main, const QSize& size) {
    return {main.x() + std::max(0, (main.width() - size.width()) / 2),
            main.y() + std::max(0, (main.height() - size.height()) / 2)};
}

DownloadProgressView download_progress_view(std::uint64_t done, std::optional<std::uint64_t> total) {
    // A total of 0 is treated like an unknown one, which also avoids dividing by zero. The
    // percentage is rounded down, so 50 of 120 bytes gives 0.4166 and "41%", and "100%" appears
    // only when everything has arrived. More bytes than announced are capped at 1.0.
    if (total && *total > 0) {
        double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(*total));
        return {fraction, std::to_string(static_cast<int>(std::floor(fraction * 100.0))) + "%"};
    }
    // Without a total the bar restarts every 50 MiB: 75 MiB leaves a remainder of 25 MiB, so the
    // fraction is 0.5 and the text "75.0 MB". The cap of 0.95 below keeps the bar from looking
    // full while the end is unknown; 49 MiB would give 0.98.
    double sweep = static_cast<double>(done % SWEEP_BYTES) / static_cast<double>(SWEEP_BYTES);
    char text[64];
    // to_chars ignores the locale, so the decimal separator is a point. It writes no terminator,
    // which is why the string is built from the range up to end.ptr.
    auto end = std::to_chars(text, text + sizeof text, static_cast<double>(done) / MIB, std::chars_format::fixed, 1);
    return {std::min(0.95, sweep), std::string(text, end.ptr) + " MB"};
}

// ---- the offer ----

UpdateAvailableDialog::UpdateAvailableDialog(QWidget* window, const ThemePalette& palette, const std::string& lang,
                                             const update::LatestRelease& release,
                                             const std::string& current_version_public, bool forced,
                                             std::function<void()> on_update, std::function<void()> on_dismiss)
    : QDialog(window),
      _release(release),
      _forced(forced),
      _on_update(std::move(on_update)),
      _on_dismiss(std::move(on_dismiss)) {
    auto t = [&](const char* key) { return i18n::t(lang, key); };
    setObjectName("update_available_dialog");
    setModal(false);
    setWindowTitle(qstr(t("update_title")));
    const CardFrame frame = card_frame(this, palette);
    QFrame* const card = frame.card;
    QVBoxLayout* const col = frame.col;

    auto label = [&](const std::string& text, const char* name, bool wrap) {
        auto* l = new QLabel(qstr(text), card);
        l->setObjectName(name);
        if (wrap) {
            l->setWordWrap(true);
            l->setFixedWidth(420);
        }
        col->addWidget(l);
        return l;
    };
    label(t("update_title"), "update_heading", false);
    std::string version = release.version_public().empty() ? release.version() : release.version_public();
    label(common::substitute(t("update_available"), {{"version", version}}), "update_headline", true);
    label(common::substitute(t("update_current"), {{"version", current_version_public}}), "update_current", false);
    if (_forced) label(t("update_forced"), "update_forced", true);

    const std::string notes = common::trim(release.notes_for(lang));
    if (!notes.empty()) {
        label(t("update_notes"), "update_notes_title", false);
        auto* box = new QPlainTextEdit(card);
        box->setObjectName("update_notes");
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        box->setPlainText(qstr(notes));
        box->setFixedSize(420, 110);
        col->addWidget(box);
    }

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 6, 0, 0);
    if (!_forced) {
        auto* later = make_button(card, qstr(t("update_later")), "update_later", "outline", 120);
        connect(later, &QPushButton::clicked, this, [this] { _finish(false); });
        row->addWidget(later);
    }
    row->addStretch(1);
    auto* now = make_button(card, qstr(t("update_now")), "update_now", "primary", 150);
    connect(now, &QPushButton::clicked, this, [this] { _finish(true); });
    row->addWidget(now);
    col->addLayout(row);

    centre_over_parent(this);  // already in place should the caller show it at once
    QPointer<UpdateAvailableDialog> guard(this);
    QTimer::singleShot(10, this, [guard] {
        if (guard) guard->place_now();
    });
}

UpdateAvailableDialog::~UpdateAvailableDialog() = default;

void UpdateAvailableDialog::place_now() {
    // The user may have answered before the timer fired, for instance when the caller showed the
    // dialog at once; it must not reappear then.
    if (_done) return;
    place_over_parent(this);
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void UpdateAvailableDialog::reject() {
    if (!_forced) _finish(false);  // the forced offer has no way out but "Update now"
}

// Ignoring the event keeps Qt from closing the window itself. A forced offer therefore stays open,
// and a normal one is hidden and deleted by _finish.
void UpdateAvailableDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!_forced) _finish(false);
}

// _done makes the first answer final, so a double click or a close after a click cannot run a
// second callback. The dialog is hidden before the callback, which may open another window, and is
// deleted only once the event loop gets control back.
void UpdateAvailableDialog::_finish(bool update) {
    if (_done) return;
    _done = true;
    hide();
    deleteLater();
    // The copy keeps the function object alive while it runs, even if the callback destroys this
    // dialog.
    auto callback = update ? _on_update : _on_dismiss;
    if (callback) callback();
}

// ---- the download ----

UpdateProgressDialog::UpdateProgressDialog(QWidget* window, const ThemePalette& palette, const std::string& lang,
                                           const update::LatestRelease& release, std::function<void()> on_exit_app,
                                           UpdateDownloadSeams seams)
    : QDialog(window),
      _palette(palette),
      _lang(lang),
      _release(release),
      _on_exit_app(std::move(on_exit_app)),
      _seams(std::move(seams)),
      _cancelled(std::make_shared<std::atomic<bool>>(false)) {
    if (!_seams.download)
        _seams.download = [](const update::LatestRelease& r, const std::optional<fs::path>& dest,
                             const update::DownloadProgressFn& progress) {
            return update::download_installer(r, dest, progress);
        };
    if (!_seams.start_installer)
        _seams.start_installer = [](const fs::path& installer) -> std::optional<std::string> {
            const std::string path = utf8_of(installer);
            // Started directly, never through a shell: a downloaded file is not
            // handed to anything that would interpret it.
            if (platform::spawn_detached({path}, installer.parent_path())) return std::nullopt;
            return std::string("could not start the installer");
        };

    auto t = [&](const char* key) { return qstr(i18n::t(_lang, key)); };
    setObjectName("update_progress_dialog");
    setModal(false);
    setWindowTitle(t("update_downloading_title"));
    const CardFrame frame = card_frame(this, palette);
    QFrame* const card = frame.card;
    QVBoxLayout* const col = frame.col;

    _status = new QLabel(t("update_downloading"), card);
    _status->setObjectName("update_download_status");
    _status->setWordWrap(true);
    _status->setFixedWidth(400);
    col->addWidget(_status);
    _bar = new QProgressBar(card);
    _bar->setObjectName("update_bar");
    _bar->setRange(0, 1000);
    _bar->setValue(0);
    _bar->setTextVisible(false);
    _bar->setFixedSize(380, 10);
    col->addWidget(_bar);
    _percent = new QLabel("0%", card);
    _percent->setObjectName("update_percent");
    col->addWidget(_percent);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 6, 0, 0);
    _cancel_btn = make_button(card, t("update_cancel"), "update_cancel", "outline", 120);
    _install_btn = make_button(card, t("update_install_and_exit"), "update_install", "primary", 200);
    _install_btn->hide();
    // Cancel alone sits on the right; with the launch button beside it, on the left.
    _lead = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    _mid = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    _row = row;
    row->addSpacerItem(_lead);
    row->addWidget(_cancel_btn);
    row->addSpacerItem(_mid);
    row->addWidget(_install_btn);
    col->addLayout(row);
    connect(_cancel_btn, &QPushButton::clicked, this, [this] { _cancel(); });
    connect(_install_btn, &QPushButton::clicked, this, [this] { _install(); });

    centre_over_parent(this);
    QPointer<UpdateProgressDialog> guard(this);
    QTimer::singleShot(10, this, [guard] {
        if (guard) guard->place_now();
    });
    _start_download();
}

// If the window is destroyed during the transfer, for example together with its parent, the flag
// makes the thread's next progress report throw and so ends the download.
UpdateProgressDialog::~UpdateProgressDialog() {
    // Whatever is still running reports to nobody.
    if (_state == State::DOWNLOADING) _cancelled->store(true);
}

void UpdateProgressDialog::place_now() {
    // A window closed before the 10 ms timer fired must not be shown again.
    if (_state == State::CANCELLED) return;
    place_over_parent(this);
}

void UpdateProgressDialog::_start_download() {
    auto cancelled = _cancelled;
    auto download = _seams.download;
    auto dest = _seams.dest_dir;
    update::LatestRelease release = _release;
    QPointer<UpdateProgressDialog> guard(this);
    auto launcher = _seams.launcher ? _seams.launcher : session::shared_thread_launcher();
    launcher->start("update-download", [cancelled, download, dest, release, guard] {
        auto progress = [cancelled, guard](std::uint64_t done, std::optional<std::uint64_t> total) {
            if (cancelled->load()) throw DownloadCancelled{};
            post_to_ui(guard, [done, total](UpdateProgressDialog* d) { d->_on_progress(done, total); });
        };
        std::optional<fs::path> path;
        std::string error;
        try {
            path = download(release, dest, progress);
        } catch (const DownloadCancelled&) {
            error = "cancelled";
        } catch (const std::exception& e) {
            common::log_caught("update download");
            error = e.what();
        } catch (...) {
            common::log_caught("update download");
            error = "unknown error";
        }
        // A cancelled download leaves nothing behind, also when it had just finished.
        if (path && cancelled->load()) {
            remove_quietly(*path);
            path.reset();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, cancelled, path, error] {
                if (guard && !cancelled->load()) {
                    guard->_on_finished(path, error);
                } else if (path && cancelled->load()) {
                    remove_quietly(*path);
                }
            },
            Qt::QueuedConnection);
    });
}

// Reports queued before a cancel can still arrive afterwards, and the state check drops them. A
// fraction of 0.4237 sets the bar to 424 of 1000.
void UpdateProgressDialog::_on_progress(std::uint64_t done, std::optional<std::uint64_t> total) {
    if (_state != State::DOWNLOADING) return;
    DownloadProgressView view = download_progress_view(done, total);
    _bar->setValue(static_cast<int>(std::lround(view.fraction * 1000.0)));
    _percent->setText(qstr(view.text));
}

void UpdateProgressDialog::_on_finished(std::optional<fs::path> path, const std::string& error) {
    if (_state != State::DOWNLOADING) return;
    // An absent path is the sign of failure. The button is only renamed to "close"; its click
    // still runs _cancel, which accepts the FAILED state and closes the window.
    if (!path) {
        _state = State::FAILED;
        _fail(error.empty() ? std::string("unknown error") : error);
        _cancel_btn->setText(qstr(i18n::t(_lang, "update_close")));
        return;
    }
    _state = State::READY;
    // From here the window is responsible for the file: _cancel deletes it, while _install gives
    // it up to the started installer.
    _installer = std::move(path);
    _bar->setValue(1000);
    _percent->setText("100%");
    _status->setStyleSheet(qstr("color:" + _palette.text + ";"));
    _status->setText(qstr(i18n::t(_lang, "update_close_prompt")));
    // The leading spacer stops expanding and the middle one takes over with at least 24 px, which
    // moves Cancel to the left and leaves the install button on the right.
    _lead->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    _mid->changeSize(24, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    _install_btn->show();
    // Changing a spacer that is already in a layout does not notify the layout, so without this
    // call the old arrangement could remain.
    _row->invalidate();
}

// Changes only the status line, not _state. After a failed start the window therefore stays READY,
// and the install button can be pressed again.
void UpdateProgressDialog::_fail(const std::string& message) {
    _status->setStyleSheet(qstr("color:" + _palette.critical + ";"));
    _status->setText(qstr(i18n::t(_lang, "update_download_failed") + "\n" + message));
}

void UpdateProgressDialog::_install() {
    if (_state != State::READY) return;
    std::error_code ec;
    // The file may have disappeared while the window waited for the user. With an error_code the
    // test returns false on a file system error instead of throwing.
    if (!_installer || !fs::is_regular_file(*_installer, ec)) {
        _fail("installer missing");
        return;
    }
    // A returned value is the reason for the failure. The window stays open and the application
    // keeps running; only a successful start goes on to the exit callback.
    if (std::optional<std::string> error = _seams.start_installer(*_installer)) {
        _fail(*error);
        return;
    }
    _state = State::CANCELLED;  // closed: no report reaches the window any more
    _cancelled->store(true);
    _installer.reset();  // now the installer's own file
    hide();
    deleteLater();
    // The exit callback runs last, when the window is already hidden and due for deletion, and
    // from a copy in case it destroys this dialog.
    auto exit_app = _on_exit_app;
    if (exit_app) exit_app();
}

// Serves cancelling a running download, closing after a failure and declining a finished
// installer. During a download _installer is still empty, so setting the flag is enough, and the
// thread side removes whatever it completes. A second call returns at once.
void UpdateProgressDialog::_cancel() {
    if (_state == State::CANCELLED) return;
    _state = State::CANCELLED;
    _cancelled->store(true);
    // The user declined: a verified installer does not stay behind either.
    if (_installer) remove_quietly(*_installer);
    _installer.reset();
    hide();
    deleteLater();
}

void UpdateProgressDialog::reject() { _cancel(); }

// The event is ignored because _cancel hides the window and schedules its deletion itself.
void UpdateProgressDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    _cancel();
}

}  // namespace velmora::ui
