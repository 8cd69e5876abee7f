#include "ui/widgets/window_chrome.hpp"

#include <algorithm>
#include <system_error>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QScreen>

#include "config/paths.hpp"
#include "platform/atomic_file.hpp"

namespace velmora::ui {

namespace fs = std::filesystem;

namespace {

QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

// The picture at `path` as RGBA scaled smoothly to `size`; null when unreadable.
QPixmap load_scaled(const fs::path& path, QSize size) {
    QImageReader reader(qpath(path));
    QImage img = reader.read();
    if (img.isNull()) return {};
    img = img.convertToFormat(QImage::Format_RGBA8888);
    return QPixmap::fromImage(img.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

void toggle_zoomed(QWidget* window) {
    if (!window) return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

std::optional<SidebarLogo> load_sidebar_logo(const fs::path& install_dir, QSize size) {
    const fs::path white = config::logo_white_path(install_dir);
    const fs::path coloured = config::logo_path(install_dir);
    const bool has_white = platform::is_file(white), has_coloured = platform::is_file(coloured);
    if (!has_white && !has_coloured) return std::nullopt;
    const fs::path dark_src = has_white ? white : coloured;
    const fs::path light_src = has_coloured ? coloured : white;
    SidebarLogo logo{load_scaled(light_src, size), load_scaled(dark_src, size)};
    if (logo.light.isNull() || logo.dark.isNull()) return std::nullopt;
    return logo;
}

std::optional<SidebarLogo> load_sidebar_logo(QSize size) { return load_sidebar_logo(config::app_root(), size); }

void apply_window_icon(QWidget* window, const fs::path& install_dir) {
    if (!window) return;
    QIcon icon;
    const fs::path ico = config::logo_ico_path(install_dir);
    if (platform::is_file(ico)) icon = QIcon(qpath(ico));
    const fs::path logo = config::logo_path(install_dir);
    if (platform::is_file(logo)) {
        QPixmap big = load_scaled(logo, QSize(256, 256));
        if (!big.isNull()) icon.addPixmap(big);
    }
    if (icon.isNull()) return;
    QApplication::setWindowIcon(icon);  // default for every later top-level window
    window->setWindowIcon(icon);
}

void apply_window_icon(QWidget* window) { apply_window_icon(window, config::app_root()); }

std::pair<QSize, QSize> fitted_window_sizes(QSize preferred, QSize minimum, const QRect& available) {
    if (!available.isValid()) return {preferred, minimum};
    const QSize room = available.size();
    const QSize min = minimum.boundedTo(room);
    return {preferred.boundedTo(room).expandedTo(min), min};
}

void fit_window_to_screen(QWidget* window, QSize preferred, QSize minimum) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const auto [size, min] = fitted_window_sizes(preferred, minimum, available);
    window->setMinimumSize(min);
    window->resize(size);
    if (available.isValid() && !available.contains(window->geometry())) {
        // The frame is not known before the first show: keep the top-left inside.
        QPoint at = window->pos();
        at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - size.width())));
        at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - size.height())));
        window->move(at);
    }
}

}  // namespace velmora::ui
