#pragma once
// The first-run tour: a small top-level window with two steps and two actions.
// (Stub: filled in by its own work.)
#include <functional>
#include <string>

#include <QDialog>

#include "ui/theme.hpp"

namespace velmora::ui {

class OnboardingTour : public QDialog {
    Q_OBJECT
public:
    OnboardingTour(QWidget* window, const ThemePalette& palette, const std::string& lang,
                   std::function<void()> on_go_settings, std::function<void()> on_dismiss);

private:
    std::function<void()> _on_go_settings;
    std::function<void()> _on_dismiss;
};

// Shows the tour, or raises `existing` when it is still open, and returns the
// handle of the open tour (owned by `window`).
OnboardingTour* show_onboarding(QWidget* window, const ThemePalette& palette, const std::string& lang,
                                std::function<void()> on_go_settings, std::function<void()> on_dismiss,
                                OnboardingTour* existing);

}  // namespace velmora::ui
