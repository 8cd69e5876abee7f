#pragma once
// Dialogs that answer from a script and remember what they were asked, and
// small widget lookups shared by the page tests.
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "ui/pages/page_support.hpp"

namespace velmora::ui::test {

struct SaveRequest {
    QString title;
    QString suggested;
    QStringList filters;  // the labels, in order
    QString default_suffix;
};

struct Message {
    QString kind;  // "info" or "error"
    QString title;
    QString text;
};

// What the scripted dialogs saw; shared with the dialogs the page holds.
struct DialogLog {
    QString answer_path;  // the save dialog's answer ("" = cancel)
    bool confirm_answer = true;
    std::vector<SaveRequest> saves;
    std::vector<Message> messages;
    std::vector<QString> confirms;
};

inline PageDialogs scripted_dialogs(const std::shared_ptr<DialogLog>& log) {
    PageDialogs d;
    d.save_file = [log](QWidget*, const QString& title, const QString& suggested, const QList<FileFilter>& filters,
                        const QString& suffix) {
        SaveRequest r{title, suggested, {}, suffix};
        for (const auto& f : filters) r.filters << f.label;
        log->saves.push_back(r);
        return log->answer_path;
    };
    d.info = [log](QWidget*, const QString& title, const QString& text) {
        log->messages.push_back({"info", title, text});
    };
    d.error = [log](QWidget*, const QString& title, const QString& text) {
        log->messages.push_back({"error", title, text});
    };
    d.confirm = [log](QWidget*, const QString&, const QString& text) {
        log->confirms.push_back(text);
        return log->confirm_answer;
    };
    return d;
}

inline QString label_text(const QWidget* root, const char* name) {
    const auto* l = root->findChild<QLabel*>(name);
    return l ? l->text() : QString("<no %1>").arg(name);
}

inline QPushButton* button(const QWidget* root, const char* name) { return root->findChild<QPushButton*>(name); }

inline QString u8(const char* s) { return QString::fromUtf8(s); }

}  // namespace velmora::ui::test
