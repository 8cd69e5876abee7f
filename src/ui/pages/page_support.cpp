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
        // The page asks before overwriting, about the file it will really write.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.selectFile(suggested);
        if (dialog.exec() != QDialog::Accepted) return {};
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return {};
        // A typed extension that no filter offers gets the chosen filter's.
        QStringList offered;
        QString picked = default_suffix;
        for (const auto& f : filters) {
            const QString suffix = f.patterns.section('.', -1).toLower();
            if (suffix.isEmpty() || suffix == "*") continue;
            offered << suffix;
            if (dialog.selectedNameFilter().contains(f.patterns)) picked = suffix;
        }
        return export_path(chosen.front(), offered, picked);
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

QString export_path(const QString& typed, const QStringList& offered, const QString& chosen) {
    const QString suffix = QFileInfo(typed).suffix().toLower();
    if (!suffix.isEmpty() && offered.contains(suffix)) return typed;
    return typed + "." + chosen;
}

QString safe_file_stem(const QString& name, const QString& fallback) {
    QString out;
    out.reserve(name.size());
    // Whole code points, so a letter outside the basic plane stays one letter.
    for (const char32_t c : name.toUcs4()) {
        const bool keep = QChar::isLetterOrNumber(c) || c == U'-' || c == U'_';
        if (keep)
            out += QString::fromUcs4(&c, 1);
        else
            out += QLatin1Char('_');
    }
    qsizetype start = 0, end = out.size();
    while (start < end && out[start] == QLatin1Char('_')) ++start;
    while (end > start && out[end - 1] == QLatin1Char('_')) --end;
    out = out.mid(start, end - start);
    return out.isEmpty() ? fallback : out;
}

QColor color_of(const std::string& hex) { return QColor(qs(hex)); }

QString primary_button_style(const ThemePalette& p) {
    return QString(
               "QPushButton{background:%1;color:%5;border:none;border-radius:8px;padding:6px 14px;"
               "font-weight:bold;}"
               "QPushButton:hover{background:%2;}"
               "QPushButton:disabled{background:%3;color:%4;}")
        .arg(qs(p.accent), qs(p.accent_hover), qs(p.border), qs(p.text_dim), qs(accent_text(p)));
}

QString secondary_button_style(const ThemePalette& p, const std::string& background, const QString& selector) {
    return QString(
               "%6{background:%1;color:%2;border:1px solid %3;border-radius:8px;padding:5px 12px;}"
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

QString combo_style(const ThemePalette& p, const QString& sel) {
    return QString(
               "%1{background:%2;color:%3;border:1px solid %4;border-radius:6px;padding:4px 8px;min-height:20px;}"
               "%1::drop-down{subcontrol-origin:padding;subcontrol-position:top right;width:26px;border:none;"
               "background:%5;border-top-right-radius:6px;border-bottom-right-radius:6px;}"
               "%1::drop-down:hover{background:%6;}"
               "%1::down-arrow{image:url(:/velmora/icons/combo_arrow.png);width:12px;height:8px;}"
               "%1 QAbstractItemView{background:%2;color:%3;selection-background-color:%7;"
               "selection-color:%3;border:1px solid %4;}")
        .arg(sel, qs(p.input_bg), qs(p.text), qs(p.border), qs(p.accent), qs(p.accent_hover), qs(p.card_hover));
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ipv4(std::string_view s) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        int value = 0;
        while (i < s.size() && is_digit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
        if (i == start || value > 255 || (i - start > 1 && s[start] == '0')) return false;
        ++parts;
        if (i == s.size()) return parts == 4;
        if (s[i] != '.' || parts == 4) return false;
        ++i;
    }
}

bool is_ipv6(std::string_view s) {
    if (s.size() < 2 || s.size() > 45) return false;
    const std::size_t gap = s.find("::");
    if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos) return false;
    int groups = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ':') {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < s.size() && s[i] != ':') ++i;
        std::string_view group = s.substr(start, i - start);
        if (i == s.size() && group.find('.') != std::string_view::npos) {
            if (!is_ipv4(group)) return false;  // an embedded IPv4 tail counts as two groups
            groups += 2;
            break;
        }
        if (group.size() > 4 || !std::all_of(group.begin(), group.end(), is_hex)) return false;
        ++groups;
    }
    if (s.find(":::") != std::string_view::npos) return false;
    if ((s.front() == ':' && s.substr(0, 2) != "::") || (s.back() == ':' && s.substr(s.size() - 2) != "::"))
        return false;
    return gap == std::string_view::npos ? groups == 8 : groups < 8;
}

bool is_host_name(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    if (s.back() == '.') s.remove_suffix(1);
    std::size_t start = 0;
    bool all_numeric = true;
    while (start <= s.size()) {
        std::size_t end = s.find('.', start);
        if (end == std::string_view::npos) end = s.size();
        std::string_view label = s.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!(is_digit(c) || (c >= 'a' && c <= 'z') || c == '-')) return false;
            if (!is_digit(c)) all_numeric = false;
        }
        start = end + 1;
    }
    return !all_numeric;  // digits and dots only: an address, and not a valid one
}

}  // namespace

std::optional<std::string> ping_host_of(std::string_view typed) {
    std::string host;
    for (char c : typed) host += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto first = host.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    host = host.substr(first, host.find_last_not_of(" \t") - first + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (is_ipv4(host) || is_ipv6(host) || is_host_name(host)) return host;
    return std::nullopt;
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
