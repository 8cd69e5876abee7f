#pragma once
// The main window's chrome: the title-bar icon, the F11 maximise toggle and
// the in-app logo in a light and a dark variant.
#include <filesystem>
#include <optional>
#include <utility>

#include <QRect>

#include <QPixmap>
#include <QSize>
#include <QWidget>

namespace velmora::ui {

// Sets the window icon (logo.ico, else logo.webp/logo.png scaled to 256 × 256)
// for `window` and as the default of later top-level windows. Never fails.
void apply_window_icon(QWidget* window);

// Sizes `window` to `preferred` and sets `minimum` as its minimum, each cut
// to what the screen it is on offers (its available geometry, in the
// toolkit's device-independent pixels, so any scale factor is counted), and
// keeps it inside that geometry.
void fit_window_to_screen(QWidget* window, QSize preferred, QSize minimum);
// The same rule for a given available geometry: {size, minimum}.
std::pair<QSize, QSize> fitted_window_sizes(QSize preferred, QSize minimum, const QRect& available);

// Maximised ↔ normal. Only the toolkit's own window states.
void toggle_zoomed(QWidget* window);

// Two pictures of the logo: the white one for dark surfaces, the coloured one
// for light surfaces (each falls back to the other).
struct SidebarLogo {
    QPixmap light;
    QPixmap dark;
    const QPixmap& for_mode(bool dark_mode) const { return dark_mode ? dark : light; }
};

// The logo at `size`, or absent when no logo file exists or one cannot be read.
std::optional<SidebarLogo> load_sidebar_logo(QSize size = QSize(120, 120));
// The same from an explicit install folder (tests point it at a temporary tree).
std::optional<SidebarLogo> load_sidebar_logo(const std::filesystem::path& install_dir, QSize size);
void apply_window_icon(QWidget* window, const std::filesystem::path& install_dir);

}  // namespace velmora::ui
