#pragma once
// Settings: theme, language, AI provider and key, safe-mode switches,
// administrator request, update check. (Stub: filled in by its own work.)
#include <functional>
#include <string>

#include <QFrame>
#include <QLabel>

#include "config/config.hpp"
#include "ui/theme.hpp"

namespace velmora::ui {

class SettingsPanel : public QFrame {
    Q_OBJECT
public:
    using SaveFn = std::function<void(const config::Config& updated)>;

    SettingsPanel(QWidget* content, const ThemePalette& palette, const std::string& lang, config::Config config,
                  SaveFn on_save, std::function<void()> on_replay_tour, std::function<void()> on_request_admin,
                  std::function<void()> on_check_updates);

    // The map the page edits; the controller replaces it after a save.
    const config::Config& config() const { return _config; }
    void set_config(config::Config config) { _config = std::move(config); }
    config::Config& config_ref() { return _config; }

    // The update status line; `error` colours it as a failure.
    void set_update_status(const std::string& text, bool error);
    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

private:
    ThemePalette _palette;
    std::string _lang;
    config::Config _config;
    SaveFn _on_save;
    std::function<void()> _on_replay_tour;
    std::function<void()> _on_request_admin;
    std::function<void()> _on_check_updates;
    QLabel* _title;
    QLabel* _status;
};

}  // namespace velmora::ui
