#include "ui/dialogs/onboarding_tour.hpp"

#include "i18n/strings.hpp"

namespace velmora::ui {

OnboardingTour::OnboardingTour(QWidget* window, const ThemePalette&, const std::string& lang,
                               std::function<void()> on_go_settings, std::function<void()> on_dismiss)
    : QDialog(window), _on_go_settings(std::move(on_go_settings)), _on_dismiss(std::move(on_dismiss)) {
    setWindowTitle(qstr(i18n::t(lang, "tour_title")));
}

OnboardingTour* show_onboarding(QWidget* window, const ThemePalette& palette, const std::string& lang,
                                std::function<void()> on_go_settings, std::function<void()> on_dismiss,
                                OnboardingTour* existing) {
    if (existing) {
        existing->raise();
        return existing;
    }
    auto* tour = new OnboardingTour(window, palette, lang, std::move(on_go_settings), std::move(on_dismiss));
    tour->setAttribute(Qt::WA_DeleteOnClose);
    tour->show();
    return tour;
}

}  // namespace velmora::ui
