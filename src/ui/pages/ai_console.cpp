#include "ui/pages/ai_console.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "reports/ai_console_export.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "ui/pages/console_text.hpp"

namespace velmora::ui {
namespace fs = std::filesystem;
namespace {

// What a run of log text is, so a palette change can re-colour it.
enum Role { ROLE_TIME = 1, ROLE_INFO, ROLE_WARNING, ROLE_CRITICAL, ROLE_USER, ROLE_LINK, ROLE_TIP_LABEL, ROLE_TIP };
constexpr int ROLE_PROPERTY = QTextFormat::UserProperty + 1;

Role level_role(const std::string& level) {
    if (level == "warning") return ROLE_WARNING;
    if (level == "critical") return ROLE_CRITICAL;
    if (level == "user") return ROLE_USER;
    return ROLE_INFO;  // "info" and any other level
}

QString q(const std::string& s) { return QString::fromStdString(s); }
QColor c(const std::string& hex) { return QColor(q(hex)); }

QFont sized(const QFont& base, int px, bool bold) {
    QFont f = base;
    f.setPointSize(px);
    f.setBold(bold);
    return f;
}

// The colours and weights of one role under a palette.
QTextCharFormat role_format(Role role, const ThemePalette& p, const QFont& base) {
    QTextCharFormat f;
    f.setProperty(ROLE_PROPERTY, static_cast<int>(role));
    switch (role) {
        case ROLE_TIME:
            f.setForeground(c(p.text_dim));
            break;
        case ROLE_INFO:
            f.setForeground(c(p.text));
            break;
        case ROLE_WARNING:
            f.setForeground(c(p.warning));
            break;
        case ROLE_CRITICAL:
            f.setForeground(c(p.critical));
            break;
        case ROLE_USER:
            f.setForeground(c(p.accent));
            break;
        case ROLE_LINK:
            f.setForeground(c(p.accent));
            f.setFontUnderline(true);
            f.setAnchor(true);
            break;
        case ROLE_TIP_LABEL:
        case ROLE_TIP:
            f.setForeground(c(role == ROLE_TIP ? p.warning : p.accent));
            f.setBackground(c(tip_background(p)));
            f.setFont(sized(base, 13, true), QTextCharFormat::FontPropertiesSpecifiedOnly);
            f.setFontWeight(QFont::Bold);
            break;
    }
    return f;
}

bool is_navigation_key(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_CapsLock:
            return true;
        default:
            return false;
    }
}

// A command-line option ("--install-probe") never breaks at its hyphens in
// the view: they become non-breaking hyphens there, and plain ones again in
// anything copied from the view.
constexpr char16_t NB_HYPHEN = 0x2011;
QString keep_options_whole(QString text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'-' || text[i + 1] != u'-' || (i > 0 && !text[i - 1].isSpace())) continue;
        for (qsizetype k = i; k < text.size() && (text[k].isLetterOrNumber() || text[k] == u'-'); ++k)
            if (text[k] == u'-') text[k] = QChar(NB_HYPHEN);
    }
    return text;
}
QString plain_hyphens(QString text) { return text.replace(QChar(NB_HYPHEN), u'-'); }

}  // namespace

// The log: selectable, never editable; links open through the console.
class AiConsole::Log : public QPlainTextEdit {
public:
    explicit Log(AiConsole* owner) : QPlainTextEdit(owner), owner_(owner) {
        setUndoRedoEnabled(false);
        setMouseTracking(true);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        document()->setMaximumBlockCount(CONSOLE_MAX_BLOCKS);
        document()->setUndoRedoEnabled(false);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
        if (ctrl && e->key() == Qt::Key_A) {
            owner_->select_all();
            return;
        }
        if (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_Insert)) {
            if (textCursor().hasSelection())
                QApplication::clipboard()->setText(plain_hyphens(textCursor().selection().toPlainText()));
            return;
        }
        if (is_navigation_key(e->key())) {
            QPlainTextEdit::keyPressEvent(e);
            return;
        }
        // Typing meant for the question entry goes there; the log stays as it is.
        const QString typed = e->text();
        if (!ctrl && !typed.isEmpty() && typed[0].isPrint() && owner_->input_->isEnabled()) {
            owner_->input_->setFocus();
            owner_->input_->insert(typed);
        }
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        QPlainTextEdit::mouseMoveEvent(e);
        viewport()->setCursor(anchorAt(e->pos()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    }
    void mousePressEvent(QMouseEvent* e) override {
        pressed_anchor_ = e->button() == Qt::LeftButton ? anchorAt(e->pos()) : QString();
        QPlainTextEdit::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const QString anchor = e->button() == Qt::LeftButton ? anchorAt(e->pos()) : QString();
        const bool click = !anchor.isEmpty() && anchor == pressed_anchor_ && !textCursor().hasSelection();
        pressed_anchor_.clear();
        QPlainTextEdit::mouseReleaseEvent(e);
        if (click) owner_->open_link(anchor);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(owner_->tr_("ai_copy"), owner_, [o = owner_] { o->copy_selection_or_all(); });
        menu->addAction(owner_->tr_("ai_select_all"), owner_, [o = owner_] { o->select_all(); });
        menu->popup(e->globalPos());
    }
    void insertFromMimeData(const QMimeData*) override {}
    bool canInsertFromMimeData(const QMimeData*) const override { return false; }

private:
    AiConsole* owner_;
    QString pressed_anchor_;
};

namespace {

// The desktop's own ways for each hook not handed in.
AiConsoleHooks with_desktop_defaults(AiConsoleHooks hooks) {
    if (!hooks.now) hooks.now = [] { return QTime::currentTime(); };
    if (!hooks.now_date_time) hooks.now_date_time = [] { return QDateTime::currentDateTime(); };
    if (!hooks.ask_save_path) {
        hooks.ask_save_path = [](QWidget* parent_widget, const QString& title, const QString& suggested,
                                 const QStringList& filters) -> std::optional<fs::path> {
            const QString chosen = QFileDialog::getSaveFileName(parent_widget, title, suggested, filters.join(";;"));
            if (chosen.isEmpty()) return std::nullopt;
            return fs::path(chosen.toStdU16String());
        };
    }
    if (!hooks.inform) {
        hooks.inform = [](QWidget* w, const QString& title, const QString& text) {
            QMessageBox::information(w, title, text);
        };
    }
    if (!hooks.error) {
        hooks.error = [](QWidget* w, const QString& title, const QString& text) {
            QMessageBox::critical(w, title, text);
        };
    }
    if (!hooks.export_log) {
        hooks.export_log = [](const std::string& text, const std::string& lang_code, const fs::path& path) {
            return reports::export_ai_console(text, lang_code, path);
        };
    }
    return hooks;
}

}  // namespace

AiConsole::AiConsole(QWidget* parent, const ThemePalette& palette, std::string lang,
                     std::function<void(const std::string&)> on_send, std::function<void()> on_open_settings,
                     AiConsoleHooks hooks)
    : QFrame(parent),
      palette_(palette),
      lang_(std::move(lang)),
      on_send_(std::move(on_send)),
      on_open_settings_(std::move(on_open_settings)),
      hooks_(with_desktop_defaults(std::move(hooks))) {
    setObjectName("AiConsole");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(10);
    build_banner(outer);
    build_header(outer);
    build_log(outer);
    build_input_row(outer);

    connect(input_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(send_, &QPushButton::clicked, this, [this] { submit(); });
    connect(copy_all_, &QPushButton::clicked, this, [this] { copy_all(); });
    connect(export_, &QPushButton::clicked, this, [this] { export_log(); });

    update_language(lang_);
    apply_styles();
}

void AiConsole::build_banner(QBoxLayout* outer) {
    banner_ = new QFrame(this);
    banner_->setObjectName("AiKeyBanner");
    banner_->setCursor(Qt::PointingHandCursor);
    auto* banner_layout = new QHBoxLayout(banner_);
    banner_layout->setContentsMargins(12, 8, 12, 8);
    banner_text_ = new QLabel(banner_);
    banner_text_->setObjectName("AiKeyBannerText");
    banner_text_->setTextFormat(Qt::PlainText);
    banner_text_->setWordWrap(true);
    banner_text_->setFont(sized(font(), 13, true));
    banner_text_->setCursor(Qt::PointingHandCursor);
    banner_text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Wrapped at the strip's width (at most the 420 pixels the text needs on one line pair).
    banner_text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    banner_layout->addWidget(banner_text_, 1);
    banner_->installEventFilter(this);
    banner_->hide();
    outer->addWidget(banner_);
}

void AiConsole::build_header(QBoxLayout* outer) {
    header_ = new QGridLayout();
    header_->setHorizontalSpacing(6);
    header_->setVerticalSpacing(6);
    header_->setColumnStretch(1, 1);
    title_ = new QLabel(this);
    title_->setObjectName("AiConsoleTitle");
    title_->setFont(sized(font(), 16, true));
    // On a narrow console the buttons move under the title (see resizeEvent).
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    copy_all_ = new QPushButton(this);
    copy_all_->setObjectName("AiToolbarButton");
    copy_all_->setFixedSize(110, 28);
    export_ = new QPushButton(this);
    export_->setObjectName("AiToolbarButton");
    export_->setFixedSize(96, 28);
    for (auto* b : {copy_all_, export_}) {
        b->setFont(sized(font(), 12, false));
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
    }
    place_header(false);
    outer->addLayout(header_);
}

void AiConsole::build_log(QBoxLayout* outer) {
    auto* log = new Log(this);
    log_ = log;
    log_->setObjectName("AiConsoleLog");
    log_->setFont(sized(font(), 13, false));
    outer->addWidget(log_, 1);
    trimmed_note_ = new QLabel(this);
    trimmed_note_->setObjectName("AiConsoleTrimmedNote");
    trimmed_note_->setWordWrap(true);
    trimmed_note_->setTextFormat(Qt::PlainText);
    trimmed_note_->setFont(sized(font(), 11, false));
    trimmed_note_->hide();
    outer->addWidget(trimmed_note_);
}

void AiConsole::build_input_row(QBoxLayout* outer) {
    auto* input_row = new QHBoxLayout();
    input_ = new QLineEdit(this);
    input_->setObjectName("AiConsoleInput");
    input_->setFont(sized(font(), 13, false));
    input_->setMinimumHeight(34);
    send_ = new QPushButton(this);
    send_->setObjectName("AiSendButton");
    send_->setFixedSize(100, 34);
    send_->setFont(sized(font(), 13, true));
    send_->setCursor(Qt::PointingHandCursor);
    send_->setAutoDefault(false);
    input_row->addWidget(input_, 1);
    input_row->addWidget(send_);
    outer->addLayout(input_row);
}

AiConsole::~AiConsole() = default;

void AiConsole::place_header(bool stacked) {
    header_stacked_ = stacked;
    header_->removeWidget(title_);
    header_->removeWidget(copy_all_);
    header_->removeWidget(export_);
    if (stacked) {
        header_->addWidget(title_, 0, 0, 1, 4);
        header_->addWidget(copy_all_, 1, 2);
        header_->addWidget(export_, 1, 3);
    } else {
        header_->addWidget(title_, 0, 0, 1, 2);
        header_->addWidget(copy_all_, 0, 2);
        header_->addWidget(export_, 0, 3);
    }
}

void AiConsole::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    const QMargins m = layout()->contentsMargins();
    const int needed =
        title_->sizeHint().width() + copy_all_->width() + export_->width() + 2 * 6 + m.left() + m.right();
    const bool stacked = width() < needed;
    if (stacked != header_stacked_) place_header(stacked);
}

QString AiConsole::tr_(const char* key) const { return q(i18n::t(lang_, key)); }

bool AiConsole::eventFilter(QObject* watched, QEvent* event) {
    if (watched == banner_ && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && on_open_settings_) on_open_settings_();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void AiConsole::append_message(const std::string& text, const std::string& level,
                               const std::optional<std::string>& tip) {
    if (formats_.empty()) {
        const QFont base = log_->font();
        for (int r = ROLE_TIME; r <= ROLE_TIP; ++r)
            formats_.push_back(role_format(static_cast<Role>(r), palette_, base));
    }
    auto fmt = [this](Role r) -> const QTextCharFormat& { return formats_[static_cast<std::size_t>(r - ROLE_TIME)]; };
    const QString stamp = QLatin1Char('[') + hooks_.now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ");
    // Cut before converting: a runaway message costs the view no more than a long one.
    const std::string_view raw(text.data(), std::min<std::size_t>(text.size(), 4 * CONSOLE_MAX_MESSAGE_CHARS + 4));
    const QString safe = keep_options_whole(console_safe_text(q(common::repair_utf8(raw))));
    const QString whole = console_safe_text_whole(q(common::repair_utf8(text)));
    if (whole.size() > CONSOLE_MAX_MESSAGE_CHARS) message_cut_ = true;
    full_log_ += stamp + whole + u'\n';
    QTextCursor cur(log_->document());
    cur.movePosition(QTextCursor::End);
    cur.beginEditBlock();
    cur.insertText(stamp, fmt(ROLE_TIME));
    const QTextCharFormat& body = fmt(level_role(level));
    for (const auto& run : split_links(safe)) {
        if (run.link) {
            QTextCharFormat link = body;
            link.merge(fmt(ROLE_LINK));
            link.setAnchorHref(run.text);
            cur.insertText(run.text, link);
        } else {
            cur.insertText(run.text, body);
        }
    }
    cur.insertText(QStringLiteral("\n"), body);
    const std::string tip_text = tip ? common::trim(*tip) : std::string();
    if (!tip_text.empty()) {
        cur.insertText(tr_("ai_tip_label") + u' ', fmt(ROLE_TIP_LABEL));
        cur.insertText(console_safe_text(q(common::repair_utf8(tip_text))), fmt(ROLE_TIP));
        cur.insertText(QStringLiteral("\n\n"), body);
        full_log_ += tr_("ai_tip_label") + u' ' + console_safe_text_whole(q(common::repair_utf8(tip_text))) +
                     QStringLiteral("\n\n");
    } else {
        cur.insertText(QStringLiteral("\n"), body);
        full_log_ += u'\n';
    }
    cur.endEditBlock();
    if (view_trimmed() && trimmed_note_->isHidden()) {
        trimmed_note_->setText(tr_("ai_log_view_trimmed"));
        trimmed_note_->show();
    }
    // One scroll to the end per burst of messages, once the event loop runs.
    if (!scroll_pending_) {
        scroll_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            scroll_pending_ = false;
            if (auto* bar = log_->verticalScrollBar()) bar->setValue(bar->maximum());
        });
    }
}

std::string AiConsole::get_text() const { return full_log_.toStdString(); }

bool AiConsole::view_trimmed() const { return message_cut_ || log_->document()->blockCount() >= CONSOLE_MAX_BLOCKS; }

void AiConsole::set_enabled(bool enabled) {
    input_->setEnabled(enabled);
    send_->setEnabled(enabled);
    send_->setText(tr_(enabled ? "ai_send" : "ai_busy"));
}

void AiConsole::set_api_key_configured(bool configured) {
    api_key_configured_ = configured;
    banner_->setVisible(!configured);
}

void AiConsole::submit() {
    const std::string text = common::trim(input_->text().toStdString());
    input_->clear();
    if (on_send_) on_send_(text);
}

void AiConsole::open_link(const QString& link) {
    const std::string target = trim_link_tail(link).toStdString();
    if (hooks_.open_link) {
        platform::shell_open(target, hooks_.open_link);
    } else {
        platform::shell_open(target);
    }
}

void AiConsole::select_all() {
    QTextCursor cur(log_->document());
    cur.movePosition(QTextCursor::End);
    cur.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
    log_->setTextCursor(cur);
    log_->ensureCursorVisible();
}

void AiConsole::copy_selection_or_all() {
    const QTextCursor cur = log_->textCursor();
    QApplication::clipboard()->setText(cur.hasSelection() ? plain_hyphens(cur.selection().toPlainText()) : full_log_);
}

void AiConsole::copy_all() {
    const std::string text = get_text();
    if (common::trim(text).empty()) {
        hooks_.inform(this, tr_("ai_copy_all"), tr_("ai_export_empty"));
        return;
    }
    QApplication::clipboard()->setText(q(text));
    select_all();
}

void AiConsole::export_log() {
    const std::string text = get_text();
    const QString title = tr_("ai_export");
    if (common::trim(text).empty()) {
        hooks_.inform(this, title, tr_("ai_export_empty"));
        return;
    }
    const QString suggested = QStringLiteral("Velmora_ai_console_") +
                              hooks_.now_date_time().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                              QStringLiteral(".txt");
    const QStringList filters = {tr_("system_export_txt"), tr_("system_export_html"), tr_("system_export_excel"),
                                 tr_("system_export_pdf"), tr_("system_export_all") + QStringLiteral(" (*)")};
    auto chosen = hooks_.ask_save_path(this, title, suggested, filters);
    if (!chosen || chosen->empty()) return;
    fs::path path = *chosen;
    const std::string ext = common::lower(path.extension().string());
    if (ext != ".txt" && ext != ".html" && ext != ".htm" && ext != ".xlsx" && ext != ".pdf") {
        path.replace_extension(".txt");
    }
    try {
        const fs::path written = hooks_.export_log(text, lang_, path);
        hooks_.inform(this, title, tr_("ai_export_done") + u'\n' + QString::fromStdU16String(written.u16string()));
    } catch (const std::exception& e) {
        common::log_caught("AI console export");
        const QString detail = q(common::repair_utf8(e.what()));
        append_message(i18n::t(lang_, "ai_export_failed") + " " + common::repair_utf8(e.what()), "critical");
        hooks_.error(this, title, tr_("ai_export_failed") + QStringLiteral("\n\n") + detail);
    }
}

void AiConsole::configure_palette(const ThemePalette& palette) {
    palette_ = palette;
    formats_.clear();
    apply_styles();
    recolour_log();
}

void AiConsole::update_language(const std::string& lang) {
    lang_ = lang;
    title_->setText(tr_("ai_console"));
    input_->setPlaceholderText(tr_("ai_placeholder"));
    input_->setAccessibleName(tr_("ai_placeholder"));
    send_->setText(tr_(send_->isEnabled() ? "ai_send" : "ai_busy"));
    copy_all_->setText(tr_("ai_copy_all"));
    export_->setText(tr_("ai_export"));
    banner_text_->setText(tr_("ai_api_key_missing"));
    trimmed_note_->setText(tr_("ai_log_view_trimmed"));
}

void AiConsole::apply_styles() {
    const ThemePalette& p = palette_;
    auto qs = [](const std::string& s) { return q(s); };
    setStyleSheet(
        QStringLiteral("QFrame#AiConsole { background: %1; border-radius: 14px; }"
                       "QFrame#AiKeyBanner { background: %2; border-radius: 10px; }"
                       "QLabel#AiKeyBannerText { color: %11; background: transparent; }"
                       "QLabel#AiConsoleTitle { color: %3; background: transparent; }"
                       "QLabel#AiConsoleTrimmedNote { color: %10; background: transparent; }"
                       "QPushButton#AiToolbarButton { background: %1; color: %3; border: 1px solid %4;"
                       " border-radius: 8px; padding: 0 8px; }"
                       "QPushButton#AiToolbarButton:hover { background: %5; }"
                       "QPlainTextEdit#AiConsoleLog { background: %6; color: %3; border: 1px solid %4;"
                       " border-radius: 10px; padding: 6px; selection-background-color: %7; selection-color: %11; }"
                       "QLineEdit#AiConsoleInput { background: %8; color: %3; border: 1px solid %4;"
                       " border-radius: 8px; padding: 0 10px; }"
                       "QPushButton#AiSendButton { background: %7; color: %11; border: none; border-radius: 8px; }"
                       "QPushButton#AiSendButton:hover { background: %9; }"
                       "QPushButton#AiSendButton:disabled { background: %4; color: %10; }")
            .arg(qs(p.card), qs(p.critical), qs(p.text), qs(p.border), qs(p.card_hover), qs(p.console_bg), qs(p.accent),
                 qs(p.input_bg), qs(p.accent_hover))
            .arg(qs(p.text_dim), qs(accent_text(p))));
}

void AiConsole::recolour_log() {
    const QFont base = log_->font();
    QTextCursor cur(log_->document());
    for (QTextBlock block = log_->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const int role = frag.charFormat().property(ROLE_PROPERTY).toInt();
            if (role == 0) continue;
            QTextCharFormat f;
            if (role == ROLE_LINK || frag.charFormat().isAnchor()) {
                f = role_format(ROLE_LINK, palette_, base);
            } else {
                f = role_format(static_cast<Role>(role), palette_, base);
            }
            f.clearProperty(ROLE_PROPERTY);
            cur.setPosition(frag.position());
            cur.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
            cur.mergeCharFormat(f);
        }
    }
}

}  // namespace velmora::ui
