#include "ui/pages/page_support.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>

namespace velmora::ui {

PageDialogs native_page_dialogs() {
    PageDialogs d;
    d.save_file = [](QWidget* parent, const QString& title, const QString& suggested, const QList<FileFilter>& filters,
                     const QString& default_suffix) -> QString {
        QFileDialog dialog(parent, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        QStringList names;
        // Labels that already name their patterns ("HTML (*.html)") stay as they are.
        for (const auto& f : filters) names << (f.label.contains('(') ? f.label : f.label + " (" + f.patterns + ")");
        dialog.setNameFilters(names);
        dialog.setDefaultSuffix(default_suffix);
        dialog.selectFile(suggested);
        if (dialog.exec() != QDialog::Accepted) return {};
        const QStringList chosen = dialog.selectedFiles();
        return chosen.isEmpty() ? QString() : chosen.front();
    };
    d.info = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::information(parent, title, text);
    };
    d.error = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::critical(parent, title, text);
    };
    d.confirm = [](QWidget* parent, const QString& title, const QString& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    return d;
}

QString with_allowed_extension(const QString& path, const QStringList& allowed, const QString& fallback) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (!suffix.isEmpty() && allowed.contains(suffix)) return path;
    if (suffix.isEmpty()) return path + "." + fallback;
    return path.left(path.size() - info.suffix().size()) + fallback;
}

QString safe_file_stem(const QString& name, const QString& fallback) {
    QString out;
    out.reserve(name.size());
    // Whole code points, so a letter outside the basic plane stays one letter.
    for (const char32_t c : name.toUcs4()) {
        const bool keep = QChar::isLetterOrNumber(c) || c == U'-' || c == U'_';
        if (keep) out += QString::fromUcs4(&c, 1);
        else out += QLatin1Char('_');
    }
    qsizetype start = 0, end = out.size();
    while (start < end && out[start] == QLatin1Char('_')) ++start;
    while (end > start && out[end - 1] == QLatin1Char('_')) --end;
    out = out.mid(start, end - start);
    return out.isEmpty() ? fallback : out;
}

QColor color_of(const std::string& hex) { return QColor(qs(hex)); }

QString primary_button_style(const ThemePalette& p) {
    return QString("QPushButton{background:%1;color:#111111;border:none;border-radius:8px;padding:6px 14px;"
                   "font-weight:bold;}"
                   "QPushButton:hover{background:%2;}"
                   "QPushButton:disabled{background:%3;color:%4;}")
        .arg(qs(p.accent), qs(p.accent_hover), qs(p.border), qs(p.text_dim));
}

QString secondary_button_style(const ThemePalette& p, const std::string& background, const QString& selector) {
    return QString("%6{background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:5px 12px;}"
                   "%6:hover{background:%4;}"
                   "%6:disabled{color:%5;}")
        .arg(qs(background), qs(p.text), qs(p.border), qs(p.card_hover), qs(p.text_dim), selector);
}

QString card_style(const ThemePalette& p, const char* object_name) {
    return QString("QFrame#%1{background:%2;border:1px solid %3;border-radius:14px;}")
        .arg(QLatin1String(object_name), qs(p.card), qs(p.border));
}

QString label_style(const std::string& color, int point_size, bool bold) {
    return QString("color:%1;font-size:%2pt;%3background:transparent;border:none;")
        .arg(qs(color))
        .arg(point_size)
        .arg(bold ? "font-weight:bold;" : "");
}

void UiChannel::post(std::function<void()> fn) {
    std::lock_guard lock(_mutex);
    if (!_context) return;
    QMetaObject::invokeMethod(_context, std::move(fn), Qt::QueuedConnection);
}

void UiChannel::close() {
    std::lock_guard lock(_mutex);
    _context = nullptr;
}

bool UiChannel::open() const {
    std::lock_guard lock(_mutex);
    return _context != nullptr;
}

}  // namespace velmora::ui
