#pragma once
// How a console message's text is made safe to show and cut into plain runs
// and web links.
#include <QString>
#include <vector>

namespace velmora::ui {

// Longest message text the log shows, in UTF-16 units; the rest is cut with
// an ellipsis so one runaway line cannot stall the text layout.
inline constexpr int CONSOLE_MAX_MESSAGE_CHARS = 20000;

// Control characters (other than line feed and tab) become their visible
// control pictures (U+2400…), a CR before LF is dropped, Unicode line and
// paragraph separators and bidirectional overrides become U+FFFD, and text
// beyond CONSOLE_MAX_MESSAGE_CHARS is cut.
QString console_safe_text(const QString& text);
// The same replacements over the whole text, with no cut (the log's full copy).
QString console_safe_text_whole(const QString& text);

struct TextRun {
    QString text;
    bool link = false;
    bool operator==(const TextRun&) const = default;
};

// Cuts `text` into plain runs and links. A link starts with "http://" or
// "https://" and runs to the next white space, '<', '>', '"' or '\''; a
// trailing run of ".,);]" is left outside it as plain text.
std::vector<TextRun> split_links(const QString& text);

// `link` without trailing ".,);]" characters.
QString trim_link_tail(const QString& link);

}  // namespace velmora::ui
