#pragma once
// The AI console beside the dashboard: messages by level, the question entry,
// copy and export. (Stub: filled in by its own work.)
#include <functional>
#include <optional>
#include <string>

#include <QFrame>
#include <QLabel>

#include "ui/theme.hpp"

namespace velmora::ui {

class AiConsole : public QFrame {
    Q_OBJECT
public:
    AiConsole(QWidget* content, const ThemePalette& palette, const std::string& lang,
              std::function<void(const std::string& question)> on_chat, std::function<void()> on_open_settings);

    // level: "info", "warning", "critical" or "user".
    void append_message(const std::string& text, const std::string& level = "info",
                        const std::optional<std::string>& tip = std::nullopt);
    void set_enabled(bool enabled);
    void set_api_key_configured(bool configured);
    void configure_palette(const ThemePalette& palette);
    void update_language(const std::string& lang);

private:
    ThemePalette _palette;
    std::string _lang;
    std::function<void(const std::string&)> _on_chat;
    std::function<void()> _on_open_settings;
    QLabel* _title;
};

}  // namespace velmora::ui
