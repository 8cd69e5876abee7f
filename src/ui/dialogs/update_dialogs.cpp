#include "ui/dialogs/update_dialogs.hpp"

#include "i18n/strings.hpp"

namespace velmora::ui {

UpdateAvailableDialog::UpdateAvailableDialog(QWidget* window, const ThemePalette&, const std::string& lang,
                                             const update::LatestRelease& release, const std::string&, bool forced,
                                             std::function<void()> on_update, std::function<void()> on_dismiss)
    : QDialog(window), _release(release), _forced(forced), _on_update(std::move(on_update)),
      _on_dismiss(std::move(on_dismiss)) {
    setWindowTitle(qstr(i18n::t(lang, "update_title")));
}

UpdateProgressDialog::UpdateProgressDialog(QWidget* window, const ThemePalette&, const std::string& lang,
                                           const update::LatestRelease& release, std::function<void()> on_exit_app)
    : QDialog(window), _release(release), _on_exit_app(std::move(on_exit_app)) {
    setWindowTitle(qstr(i18n::t(lang, "update_downloading_title")));
}

}  // namespace velmora::ui
