#pragma once
// The update offer and the download-and-install progress window.
// (Stub: filled in by its own work.)
#include <functional>
#include <string>

#include <QDialog>

#include "ui/theme.hpp"
#include "update/checker.hpp"

namespace velmora::ui {

class UpdateAvailableDialog : public QDialog {
    Q_OBJECT
public:
    UpdateAvailableDialog(QWidget* window, const ThemePalette& palette, const std::string& lang,
                          const update::LatestRelease& release, const std::string& current_version_public,
                          bool forced, std::function<void()> on_update, std::function<void()> on_dismiss);

private:
    update::LatestRelease _release;
    bool _forced;
    std::function<void()> _on_update;
    std::function<void()> _on_dismiss;
};

class UpdateProgressDialog : public QDialog {
    Q_OBJECT
public:
    UpdateProgressDialog(QWidget* window, const ThemePalette& palette, const std::string& lang,
                         const update::LatestRelease& release, std::function<void()> on_exit_app);

private:
    update::LatestRelease _release;
    std::function<void()> _on_exit_app;
};

}  // namespace velmora::ui
