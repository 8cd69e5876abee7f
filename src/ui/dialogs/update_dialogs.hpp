#pragma once
// The update offer (normal, or forced for a version below the supported floor)
// and the download window that fetches and verifies the installer, then starts
// it and lets the application close. Neither is modal.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>

#include "session/launcher.hpp"
#include "ui/theme.hpp"
#include "update/checker.hpp"

class QCloseEvent;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QSpacerItem;
class QPushButton;

namespace velmora::ui {

// Top-left corner that centres a `size` window over `main` (its top-left
// corner when the window is larger).
QPoint centred_over(const QRect& main, const QSize& size);

// What the download window shows for a progress report.
struct DownloadProgressView {
    double fraction = 0.0;  // 0..1 for the bar
    std::string text;       // "42%" or "12.5 MB"
};
DownloadProgressView download_progress_view(std::uint64_t done_bytes, std::optional<std::uint64_t> total_bytes);

class UpdateAvailableDialog : public QDialog {
    Q_OBJECT
public:
    UpdateAvailableDialog(QWidget* window, const ThemePalette& palette, const std::string& lang,
                          const update::LatestRelease& release, const std::string& current_version_public, bool forced,
                          std::function<void()> on_update, std::function<void()> on_dismiss);
    ~UpdateAvailableDialog() override;

    bool forced() const { return _forced; }
    // Centres and shows the window (run 10 ms after construction).
    void place_now();

    void reject() override;  // Escape and the close button

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _finish(bool update);

    update::LatestRelease _release;
    bool _forced;
    std::function<void()> _on_update;
    std::function<void()> _on_dismiss;
    bool _done = false;
};

// Seams of the download window; empty members are the real thing.
struct UpdateDownloadSeams {
    // Folder of the download; absent: the system's temporary folder.
    std::optional<std::filesystem::path> dest_dir;
    // The download itself, on the "update-download" thread; absent: update::download_installer.
    std::function<std::filesystem::path(const update::LatestRelease&, const std::optional<std::filesystem::path>&,
                                        const update::DownloadProgressFn&)>
        download;
    // Starts the installer as its own process; returns why it could not, or absent.
    std::function<std::optional<std::string>(const std::filesystem::path&)> start_installer;
    // Where the download runs; null: session::shared_thread_launcher().
    std::shared_ptr<session::Launcher> launcher;
};

class UpdateProgressDialog : public QDialog {
    Q_OBJECT
public:
    UpdateProgressDialog(QWidget* window, const ThemePalette& palette, const std::string& lang,
                         const update::LatestRelease& release, std::function<void()> on_exit_app,
                         UpdateDownloadSeams seams = {});
    ~UpdateProgressDialog() override;

    enum class State { DOWNLOADING, FAILED, READY, CANCELLED };
    State state() const { return _state; }
    const std::optional<std::filesystem::path>& installer() const { return _installer; }
    void place_now();

    void reject() override;  // Escape and the close button act as "Cancel"

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // UI-thread ends of the download thread's reports.
    void _on_progress(std::uint64_t done, std::optional<std::uint64_t> total);
    void _on_finished(std::optional<std::filesystem::path> path, const std::string& error);
    void _start_download();
    void _cancel();
    void _install();
    void _fail(const std::string& message);

    ThemePalette _palette;
    std::string _lang;
    update::LatestRelease _release;
    std::function<void()> _on_exit_app;
    UpdateDownloadSeams _seams;
    std::shared_ptr<std::atomic<bool>> _cancelled;
    State _state = State::DOWNLOADING;
    std::optional<std::filesystem::path> _installer;

    QLabel* _status = nullptr;
    QProgressBar* _bar = nullptr;
    QLabel* _percent = nullptr;
    QPushButton* _cancel_btn = nullptr;
    QPushButton* _install_btn = nullptr;
    QHBoxLayout* _row = nullptr;
    QSpacerItem* _lead = nullptr;
    QSpacerItem* _mid = nullptr;
};

}  // namespace velmora::ui
