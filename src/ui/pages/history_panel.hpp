#pragma once
// The history page: the stored analyses and network tests as cards, newest
// first, ten per page, filtered by period, with check boxes and exports.
#include <QFrame>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ai/history.hpp"
#include "common/clock.hpp"
#include "ui/pages/page_support.hpp"
#include "ui/theme.hpp"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velmora::ui {

class HistoryPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int PAGE_SIZE = 10;
    // Period keys in menu order.
    static const std::vector<std::string>& period_keys();

    HistoryPanel(QWidget* parent, const ThemePalette& palette, const std::string& lang, ai::AnalysisHistory& history,
                 std::function<void()> on_clear = {});

    // Rebuilds counters, buttons and the cards of the current page from the
    // history's current records.
    void refresh();
    // Shows a button beside "clear" that opens the recorded sessions.
    void set_open_sessions(std::function<void()> open);
    QPushButton* sessions_button() const { return _sessions; }
    void update_language(const std::string& lang);
    void configure_palette(const ThemePalette& palette);

    // Seams: the dialogs the page opens and the clock that defines "today"
    // and the time in suggested file names.
    void set_dialogs(PageDialogs dialogs) { _dialogs = std::move(dialogs); }
    void set_clock(const common::Clock& clock) { _clock = &clock; }

    // The actions behind the buttons (also reachable from tests).
    void set_period(const std::string& key);
    void next_page();
    void previous_page();
    void clear_history();
    void export_selected();
    void export_filtered();
    void export_record(const std::string& id);
    void set_selected(const std::string& id, bool selected);

    const std::string& period() const { return _period; }
    int page_index() const { return _page; }
    const std::set<std::string>& selection() const { return _selected; }

    // Longest text a card's box shows; longer texts are cut there with "…"
    // (exports always carry the whole text).
    static constexpr int MAX_CARD_TEXT = 20000;

private:
    void _build();
    // The title with the clear and sessions buttons, and the description.
    void _build_header(QBoxLayout* root);
    // The period menu and the two exports.
    void _build_toolbar(QBoxLayout* root);
    void _build_pager(QBoxLayout* root);
    // The scrolled list the cards go in.
    void _build_list(QBoxLayout* root);
    void _connect_controls();
    void _apply_palette();
    void _apply_language();
    void _on_period_chosen(int index);
    // Positions in `items` of the records the period keeps, in order.
    std::vector<std::size_t> _filtered(const std::vector<ai::AnalysisRecord>& items) const;
    // The widgets of one card slot, filled again for each page.
    struct CardWidgets {
        std::string id;  // the record shown
        QFrame* frame = nullptr;
        QCheckBox* check = nullptr;
        QLabel* game = nullptr;
        QPushButton* export_button = nullptr;
        QLabel* time = nullptr;
        QLabel* kind = nullptr;
        QLabel* source = nullptr;
        QLabel* metric = nullptr;
        QPlainTextEdit* text = nullptr;
        QFrame* strip = nullptr;
        QLabel* tip = nullptr;
    };
    CardWidgets _make_card(std::size_t slot);
    void _fill_card(CardWidgets& card, const ai::AnalysisRecord& record);
    void _update_export_selected();
    void _export(const std::vector<ai::AnalysisRecord>& records, const QString& suggested);
    QString _now_stamp() const;

    ThemePalette _palette;
    std::string _lang;
    ai::AnalysisHistory& _history;
    std::function<void()> _on_clear;
    PageDialogs _dialogs;
    const common::Clock* _clock;

    std::string _period = "all";
    int _page = 0;
    std::set<std::string> _selected;
    int _filtered_count = 0;  // records the period kept at the last refresh

    QLabel* _title = nullptr;
    QLabel* _desc = nullptr;
    QPushButton* _clear = nullptr;
    QPushButton* _sessions = nullptr;
    QLabel* _period_label = nullptr;
    QComboBox* _period_menu = nullptr;
    QPushButton* _export_selected = nullptr;
    QPushButton* _export_filtered = nullptr;
    QLabel* _count = nullptr;
    QLabel* _page_label = nullptr;
    QPushButton* _prev = nullptr;
    QPushButton* _next = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _list_layout = nullptr;
    QLabel* _message = nullptr;
    std::vector<CardWidgets> _cards;  // at most PAGE_SIZE, the first ones visible
};

}  // namespace velmora::ui
