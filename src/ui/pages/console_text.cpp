#include "ui/pages/console_text.hpp"

namespace velmora::ui {
namespace {

bool ends_link(QChar c) { return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'\''; }
bool is_tail(QChar c) { return c == u'.' || c == u',' || c == u')' || c == u';' || c == u']'; }

// Where a link starts at or after `from`, or -1.
qsizetype next_link_start(const QString& text, qsizetype from) {
    while (true) {
        const qsizetype at = text.indexOf(u"http", from);
        if (at < 0) return -1;
        qsizetype i = at + 4;
        if (i < text.size() && text[i] == u's') ++i;
        if (text.mid(i, 3) == u"://") return at;
        from = at + 1;
    }
}

}  // namespace

namespace {

QString safe_text(const QString& text, qsizetype limit) {
    QString out;
    const qsizetype n = std::min<qsizetype>(text.size(), limit);
    out.reserve(n + 1);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\t') {
            out += c;
        } else if (u == u'\r') {
            if (i + 1 < n && text[i + 1] == u'\n') continue;
            out += QChar(0x240D);
        } else if (u < 0x20) {
            out += QChar(0x2400 + u);
        } else if (u == 0x7F) {
            out += QChar(0x2421);
        } else if (u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) {
            out += QChar(0xFFFD);
        } else {
            out += c;
        }
    }
    // Never leave half of a surrogate pair at the cut.
    if (text.size() > n) {
        if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
        out += QChar(0x2026);
    }
    return out;
}

}  // namespace

QString console_safe_text(const QString& text) { return safe_text(text, CONSOLE_MAX_MESSAGE_CHARS); }

QString console_safe_text_whole(const QString& text) { return safe_text(text, text.size()); }

QString trim_link_tail(const QString& link) {
    qsizetype end = link.size();
    while (end > 0 && is_tail(link[end - 1])) --end;
    return link.left(end);
}

std::vector<TextRun> split_links(const QString& text) {
    std::vector<TextRun> runs;
    auto plain = [&runs](QString s) {
        if (s.isEmpty()) return;
        if (!runs.empty() && !runs.back().link) {
            runs.back().text += s;
        } else {
            runs.push_back({std::move(s), false});
        }
    };
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype start = next_link_start(text, pos);
        if (start < 0) break;
        qsizetype end = start;
        while (end < text.size() && !ends_link(text[end])) ++end;
        const QString whole = text.mid(start, end - start);
        const QString link = trim_link_tail(whole);
        plain(text.mid(pos, start - pos));
        if (link.size() > 0) runs.push_back({link, true});
        plain(whole.mid(link.size()));
        pos = end;
    }
    plain(text.mid(pos));
    return runs;
}

}  // namespace velmora::ui
