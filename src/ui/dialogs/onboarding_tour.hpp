#pragma once
// The first-run tour: a small themed window over the main window with two
// numbered steps, a link to the free Gemini key page and two ways out. It never
// blocks the application and takes no input grab.
#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QPoint>
#include <QRect>

#include "ui/theme.hpp"

class QCloseEvent;
class QFrame;
class QPushButton;

namespace velmora::ui {

inline constexpr int TOUR_WIDTH = 520;   // px
inline constexpr int TOUR_HEIGHT = 500;  // px

// Top-left corner of the tour: centred over the main window's client area,
// or at its top-left corner when the window is smaller; (120, 80) when the
// window's place is unknown.
QPoint tour_position(const std::optional<QRect>& main_window);

class OnboardingTour : public QDialog {
    Q_OBJECT
public:
    // `open_url` empty: platform::shell_open.
    OnboardingTour(QWidget* window, const ThemePalette& palette, const std::string& lang,
                   std::function<void()> on_go_settings, std::function<void()> on_dismiss,
                   std::function<bool(const std::string&)> open_url = {});
    ~OnboardingTour() override;

    // Sizes, places and shows the window (run 10 ms after construction).
    void place_now();
    bool closed() const { return _closed; }

    void reject() override;  // Escape: "Not now"

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The heading, the two steps, the key link and the two ways out.
    void _build_card(QFrame* card);
    QString _t(const char* key) const;
    void _finish(bool go_settings);

    std::function<void()> _on_go_settings;
    std::function<void()> _on_dismiss;
    std::function<bool(const std::string&)> _open_url;
    std::string _lang;
    bool _closed = false;
};

// Shows the tour, or raises and focuses `existing` when it is still open, and
// returns the handle of the open tour (owned by `window`).
OnboardingTour* show_onboarding(QWidget* window, const ThemePalette& palette, const std::string& lang,
                                std::function<void()> on_go_settings, std::function<void()> on_dismiss,
                                OnboardingTour* existing);

}  // namespace velmora::ui
