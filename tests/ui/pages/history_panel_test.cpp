// The history page over a real history file: paging, the period filter,
// selection across pages, exports through the real writer, clearing.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "ai/history.hpp"
#include "platform/atomic_file.hpp"
#include "support/test_support.hpp"
#include "ui/pages/history_panel.hpp"
#include "ui/pages/page_test_support.hpp"
#include "ui/theme.hpp"

using namespace velmora;
using namespace velmora::ui;
using velmora::ui::test::u8;

namespace {

const double NOW = static_cast<double>(QDateTime(QDate(2026, 3, 14), QTime(12, 0)).toSecsSinceEpoch());
constexpr double HOUR = 3600.0, DAY = 24 * HOUR;

ai::AnalysisRecord record(const std::string& id, double age_sec, std::string game = "cs2.exe",
                          std::string kind = "manual", std::string text = "Body text\n\nTIP: Close the browser") {
    ai::AnalysisRecord r;
    r.id = id;
    r.timestamp = NOW - age_sec;
    r.game = std::move(game);
    r.kind = std::move(kind);
    r.source = "Local analysis";
    r.text = std::move(text);
    return r;
}

// n records one hour apart, newest first: ids r00, r01, ...
std::vector<ai::AnalysisRecord> hourly(int n) {
    std::vector<ai::AnalysisRecord> out;
    for (int i = 0; i < n; ++i)
        out.push_back(record(QString("r%1").arg(i, 2, 10, QChar('0')).toStdString(), i * HOUR + 60));
    return out;
}

// A history file holding exactly `records` (newest first), loaded by the real store.
struct Store {
    velmora::test::TempDir dir;
    std::unique_ptr<ai::AnalysisHistory> history;
    explicit Store(const std::vector<ai::AnalysisRecord>& records) {
        velmora::test::write_file(dir / "analysis_history.json", ai::AnalysisHistory::render(records));
        history = std::make_unique<ai::AnalysisHistory>(dir / "analysis_history.json", 20000);
    }
};

struct Page {
    common::ManualClock clock{NOW};
    std::shared_ptr<ui::test::DialogLog> log = std::make_shared<ui::test::DialogLog>();
    std::unique_ptr<HistoryPanel> panel;
    Page(ai::AnalysisHistory& history, const std::string& lang = "en", std::function<void()> on_clear = {}) {
        panel = std::make_unique<HistoryPanel>(nullptr, resolve_palette("dark"), lang, history, std::move(on_clear));
        panel->set_dialogs(ui::test::scripted_dialogs(log));
        panel->set_clock(clock);
        panel->refresh();
        panel->resize(1000, 800);
        panel->show();
    }
    // The cards on show (card widgets are kept for reuse and hidden when a page has fewer records).
    QList<QFrame*> cards() const {
        QList<QFrame*> out;
        for (auto* c : panel->findChildren<QFrame*>("historyCard"))
            if (!c->isHidden()) out << c;
        return out;
    }
    QStringList card_ids() const {
        QStringList ids;
        for (auto* c : cards()) ids << c->property("record_id").toString();
        return ids;
    }
    QCheckBox* check_of(const QString& id) const {
        for (auto* c : cards())
            if (c->property("record_id").toString() == id) return c->findChild<QCheckBox*>("select");
        return nullptr;
    }
    QString count() const { return ui::test::label_text(panel.get(), "history_count"); }
    QString page() const { return ui::test::label_text(panel.get(), "history_page"); }
    bool enabled(const char* name) const { return ui::test::button(panel.get(), name)->isEnabled(); }
    QString message() const {
        auto* m = panel->findChild<QLabel*>("history_message");
        return m && !m->isHidden() ? m->text() : QString();
    }
};

// A part of a card that is on show (not hidden with its parent).
bool shown(const QWidget* card, const char* name) {
    auto* w = card->findChild<QWidget*>(name);
    return w && w->isVisibleTo(card);
}

std::vector<std::string> exported_ids(const std::filesystem::path& path) {
    const auto text = platform::read_file(path);
    if (!text) return {"<missing file>"};
    std::vector<std::string> ids;
    const nlohmann::json doc = nlohmann::json::parse(*text);
    for (const auto& e : doc["entries"]) ids.push_back(e["id"].get<std::string>());
    return ids;
}

}  // namespace

class HistoryPanelTest : public QObject {
    Q_OBJECT
private slots:
    void pages_of_ten_newest_first() {
        Store store(hourly(23));
        Page p(*store.history);
        struct Row {
            int page;
            int cards;
            const char* count;
            const char* label;
            bool prev, next;
            const char* first_id;
        };
        const Row rows[] = {
            {0, 10, "10 of 23 entries", "Page 1 of 3", false, true, "r00"},
            {1, 10, "10 of 23 entries", "Page 2 of 3", true, true, "r10"},
            {2, 3, "3 of 23 entries", "Page 3 of 3", true, false, "r20"},
        };
        for (const Row& r : rows) {
            QCOMPARE(p.panel->page_index(), r.page);
            QCOMPARE(p.cards().size(), r.cards);
            QCOMPARE(p.card_ids().front(), QString(r.first_id));
            QCOMPARE(p.count(), QString(r.count));
            QCOMPARE(p.page(), QString(r.label));
            QCOMPARE(p.enabled("history_prev"), r.prev);
            QCOMPARE(p.enabled("history_next"), r.next);
            QTest::mouseClick(ui::test::button(p.panel.get(), "history_next"), Qt::LeftButton);
        }
        QCOMPARE(p.panel->page_index(), 2);  // "Next" on the last page stays there
        p.panel->previous_page();
        QCOMPARE(p.panel->page_index(), 1);
    }

    void empty_history_disables_everything() {
        Store store({});
        Page p(*store.history);
        QCOMPARE(p.message(),
                 QString("No entries yet. Use Analyze, play until an FPS drop/hitch, or run an internet test."));
        QCOMPARE(p.count(), QString("0 of 0 entries"));
        QCOMPARE(p.page(), QString("Page 0 of 0"));
        for (const char* b : {"history_prev", "history_next", "history_export_selected", "history_export_filtered"})
            QVERIFY2(!p.enabled(b), b);
        QVERIFY(p.cards().isEmpty());
    }

    void period_filter() {
        // Ages: 1 h (today), 30 h, 6 days, 8 days, 29 days, 40 days.
        std::vector<ai::AnalysisRecord> records = {record("a", 1 * HOUR), record("b", 30 * HOUR),
                                                   record("c", 6 * DAY),  record("d", 8 * DAY),
                                                   record("e", 29 * DAY), record("f", 40 * DAY)};
        Store store(records);
        Page p(*store.history);
        struct Row {
            const char* key;
            QStringList ids;
        };
        const Row rows[] = {{"today", {"a"}},
                            {"7d", {"a", "b", "c"}},
                            {"30d", {"a", "b", "c", "d", "e"}},
                            {"all", {"a", "b", "c", "d", "e", "f"}}};
        auto* menu = p.panel->findChild<QComboBox*>("history_period");
        for (int i = 0; i < 4; ++i) {
            // Through the menu, as the user picks it.
            menu->setCurrentIndex(i);
            emit menu->activated(i);
            QCOMPARE(p.panel->period(), std::string(rows[i].key));
            QCOMPARE(p.card_ids(), rows[i].ids);
        }
    }

    void no_record_today_and_period_resets_page() {
        // Five records of today, then 25 from two days back on.
        std::vector<ai::AnalysisRecord> records;
        for (int i = 0; i < 30; ++i)
            records.push_back(record("p" + std::to_string(i), i < 5 ? (i + 1) * 60 : 2 * DAY + i * HOUR));
        Store store(records);
        Page p(*store.history);
        p.panel->next_page();
        p.panel->next_page();
        QCOMPARE(p.page(), QString("Page 3 of 3"));
        p.panel->set_period("today");
        QCOMPARE(p.page(), QString("Page 1 of 1"));
        QCOMPARE(p.cards().size(), 5);

        for (auto& r : records) r.timestamp = NOW - 3 * DAY;
        Store old(records);
        Page q(*old.history);
        q.panel->set_period("today");
        QCOMPARE(q.message(), QString("No entries in this period."));
        QVERIFY(!q.enabled("history_export_filtered"));
        QCOMPARE(q.count(), QString("0 of 0 entries"));
    }

    void selection_survives_paging_and_exports_exactly_the_picked() {
        Store store(hourly(23));
        Page p(*store.history);
        QVERIFY(!p.enabled("history_export_selected"));
        p.check_of("r03")->click();
        QVERIFY(p.enabled("history_export_selected"));
        p.panel->next_page();
        p.check_of("r12")->click();
        p.check_of("r15")->click();
        p.check_of("r15")->click();  // ticked and unticked again
        p.panel->previous_page();
        QVERIFY(p.check_of("r03")->isChecked());
        QVERIFY(!p.check_of("r04")->isChecked());

        p.log->answer_path = QString::fromStdString((store.dir / "picked.json").string());
        QTest::mouseClick(ui::test::button(p.panel.get(), "history_export_selected"), Qt::LeftButton);
        QCOMPARE(exported_ids(store.dir / "picked.json"), (std::vector<std::string>{"r03", "r12"}));
        QCOMPARE(p.log->saves.back().suggested, QString("Velmora_history_selected_20260314_120000"));
        QCOMPARE(p.log->saves.back().filters,
                 (QStringList{"HTML (*.html)", "Text (*.txt)", "JSON (*.json)", "All files"}));
        QCOMPARE(p.log->saves.back().default_suffix, QString("html"));
        QCOMPARE(p.log->messages.back().kind, QString("info"));
        QCOMPARE(p.log->messages.back().text,
                 "History exported successfully:\n" + QString::fromStdString((store.dir / "picked.json").string()));

        // r12 is from yesterday: "Today" hides it and drops it from the selection.
        p.panel->set_period("today");
        QCOMPARE(p.panel->selection(), (std::set<std::string>{"r03"}));
    }

    void export_filtered_writes_the_whole_period_in_each_format() {
        Store store(hourly(23));
        Page p(*store.history);
        p.panel->set_period("today");  // 12 records are from today (ages 1 min … 11 h 1 min)
        struct Row {
            const char* chosen;
            const char* written;
        };
        const Row rows[] = {{"all.json", "all.json"},
                            {"all.txt", "all.txt"},
                            {"all.HTM", "all.HTM"},
                            {"all.doc", "all.html"},
                            {"noext", "noext.html"}};
        for (const Row& r : rows) {
            p.log->answer_path = QString::fromStdString((store.dir / r.chosen).string());
            p.panel->export_filtered();
            QVERIFY2(std::filesystem::exists(store.dir / r.written), r.written);
            QCOMPARE(p.log->messages.back().kind, QString("info"));
        }
        QCOMPARE(exported_ids(store.dir / "all.json").size(), std::size_t(12));
        QCOMPARE(p.log->saves.back().suggested, QString("Velmora_history_today_20260314_120000"));
        const auto html = platform::read_file(store.dir / "all.html");
        QVERIFY(html && html->find("<html") != std::string::npos);
        QVERIFY(!std::filesystem::exists(store.dir / "all.doc"));

        // Cancelling writes nothing; a folder that does not exist gives the error box.
        const auto saves = p.log->messages.size();
        p.log->answer_path = "";
        p.panel->export_filtered();
        QCOMPARE(p.log->messages.size(), saves);
        p.log->answer_path = QString::fromStdString((store.dir / "missing" / "x.txt").string());
        p.panel->export_filtered();
        QCOMPARE(p.log->messages.back().kind, QString("error"));
        QVERIFY(p.log->messages.back().text.startsWith("Failed to export history.\n\n"));
    }

    void single_export_suggests_the_game_slug() {
        struct Row {
            const char* game;
            const char* slug;
        };
        const Row rows[] = {{"\xE2\x80\x94", "entry"},
                            {"Counter Strike.exe", "Counter_Strike_exe"},
                            {"__Ação 2__", "Ação_2"},
                            {"", "entry"}};
        for (const Row& r : rows) {
            Store store({record("x1", 60, r.game)});
            Page p(*store.history);
            p.log->answer_path = QString::fromStdString((store.dir / "one.txt").string());
            QTest::mouseClick(p.cards().front()->findChild<QPushButton*>("export"), Qt::LeftButton);
            const QString stamp =
                QDateTime::fromSecsSinceEpoch(static_cast<qint64>(NOW - 60)).toString("yyyyMMdd_HHmmss");
            QCOMPARE(p.log->saves.back().suggested, "Velmora_history_" + u8(r.slug) + "_" + stamp);
            QVERIFY(std::filesystem::exists(store.dir / "one.txt"));
        }
    }

    void card_content() {
        auto drop = record("d", 60, "game.exe", "fps_drop", "FPS fell.\n\nTIP: Lower the shadows");
        drop.figures.fps_before = 144.0;
        drop.figures.fps_after = 72.5;  // half to even: 72
        drop.figures.drop_pct = 49.65;
        auto hitch = record("h", 120, "game.exe", "hitch", "Spike.");
        hitch.figures = ai::EventFigures::of_hitch(7.0, std::nullopt, 2.7);  // absent after-value shows as 0
        auto tip_only = record("t", 180, "game.exe", "speed_test", "TIP: Use a cable");
        tip_only.source = "";
        auto huge = record("big", 240, "game.exe", "chat", std::string(1'000'000, 'x'));
        Store store({drop, hitch, tip_only, huge});
        Page p(*store.history);
        const auto cards = p.cards();
        QCOMPARE(cards.size(), 4);
        QCOMPARE(ui::test::label_text(cards[0], "metric"), u8("144 \u2192 72 FPS (\u221250%)"));
        QCOMPARE(ui::test::label_text(cards[0], "kind"), QString("FPS drop"));
        QCOMPARE(cards[0]->findChild<QPlainTextEdit*>("text")->toPlainText(), QString("FPS fell."));
        QCOMPARE(ui::test::label_text(cards[0], "tip"), QString("Tip: Lower the shadows"));
        QCOMPARE(ui::test::label_text(cards[1], "metric"), u8("FT 7.0 \u2192 0.0 ms (\u00d72.7)"));
        QVERIFY(!shown(cards[1], "tip"));
        QCOMPARE(cards[2]->findChild<QPlainTextEdit*>("text")->toPlainText(), QString("TIP: Use a cable"));
        QCOMPARE(ui::test::label_text(cards[2], "tip"), QString("Tip: Use a cable"));
        QCOMPARE(ui::test::label_text(cards[2], "source"), u8("\u2014"));
        QVERIFY(!shown(cards[2], "metric"));
        const QString shown = cards[3]->findChild<QPlainTextEdit*>("text")->toPlainText();
        QCOMPARE(shown.size(), HistoryPanel::MAX_CARD_TEXT + 1);
        QVERIFY(shown.endsWith(u8("\u2026")));
        QCOMPARE(ui::test::label_text(cards[3], "time"),
                 QDateTime::fromSecsSinceEpoch(static_cast<qint64>(NOW - 240)).toString("dd/MM/yyyy HH:mm:ss"));
    }

    void clear_asks_then_resets_and_calls_back() {
        Store store(hourly(23));
        int cleared = 0;
        Page* page = nullptr;
        Page p(*store.history, "en", [&] {
            ++cleared;
            store.history->clear();
            page->panel->refresh();
        });
        page = &p;
        p.panel->next_page();
        p.check_of("r12")->click();
        p.log->confirm_answer = false;
        QTest::mouseClick(ui::test::button(p.panel.get(), "history_clear"), Qt::LeftButton);
        QCOMPARE(cleared, 0);
        QCOMPARE(p.panel->page_index(), 1);
        QCOMPARE(store.history->items().size(), std::size_t(23));
        p.log->confirm_answer = true;
        QTest::mouseClick(ui::test::button(p.panel.get(), "history_clear"), Qt::LeftButton);
        QCOMPARE(cleared, 1);
        QCOMPARE(p.log->confirms.size(), std::size_t(2));
        QCOMPARE(p.log->confirms.back(), QString("Erase the whole history? This cannot be undone."));
        QCOMPARE(p.panel->page_index(), 0);
        QVERIFY(p.panel->selection().empty());
        QVERIFY(p.message().startsWith("No entries yet."));

        // Without a callback the page clears the store itself.
        Store other(hourly(3));
        Page q(*other.history);
        q.panel->clear_history();
        QVERIFY(other.history->items().empty());
        QVERIFY(q.cards().isEmpty());
    }

    void records_added_while_hidden_appear_on_refresh() {
        Store store(hourly(2));
        Page p(*store.history);
        p.panel->hide();
        store.history->add(record("new", 0, "valorant.exe"));
        QCOMPARE(p.cards().size(), 2);
        p.panel->refresh();  // what the controller does when it shows the page
        QCOMPARE(p.card_ids().front(), QString("new"));
        QCOMPARE(p.count(), QString("3 of 3 entries"));
    }

    void language_and_palette_rebuild_in_place() {
        Store store(hourly(12));
        Page p(*store.history);
        p.panel->set_period("7d");
        p.panel->next_page();
        p.panel->update_language("pt");
        auto* menu = p.panel->findChild<QComboBox*>("history_period");
        QCOMPARE(menu->currentText(), u8("Últimos 7 dias"));
        QCOMPARE(p.panel->period(), std::string("7d"));
        QCOMPARE(p.page(), u8("Página 2 de 2"));
        QCOMPARE(ui::test::label_text(p.cards().front(), "kind"), u8("Análise manual"));
        QCOMPARE(ui::test::button(p.panel.get(), "history_clear")->text(), u8("Limpar"));

        // The tip strip's background follows the card colour; the kind label its palette colour.
        const auto tip_color = [&] {
            auto* strip = p.cards().front()->findChild<QFrame*>("tipStrip");
            strip->ensurePolished();
            return strip->palette().color(strip->backgroundRole()).name();
        };
        const auto kind_color = [&] {
            auto* kind = p.cards().front()->findChild<QLabel*>("kind");
            kind->ensurePolished();
            return kind->palette().color(kind->foregroundRole()).name();
        };
        p.panel->configure_palette(resolve_palette("light"));
        QCOMPARE(tip_color(), QString("#fff4e0"));
        QCOMPARE(kind_color(), QString::fromStdString(resolve_palette("light").text_dim));
        p.panel->configure_palette(resolve_palette("dark"));
        QCOMPARE(tip_color(), QString("#2b1f0c"));
        QCOMPARE(kind_color(), QString("#8a8a8a"));
        QCOMPARE(p.page(), u8("Página 2 de 2"));
    }

    void thousands_of_odd_records_render() {
        // Empty texts and games, megabyte texts, absent and non-finite numbers, unknown kinds.
        std::vector<ai::AnalysisRecord> records;
        for (int i = 0; i < 3000; ++i) {
            ai::AnalysisRecord r;
            r.id = "odd" + std::to_string(i);
            r.timestamp = NOW - i;
            r.kind = i % 3 == 0 ? "fps_drop" : (i % 3 == 1 ? "hitch" : "??");
            r.text = i % 500 == 0 ? std::string(1'000'000, 'y') : (i % 2 ? "" : "\n\nTIP: ");
            if (i % 4 == 0) r.figures.fps_before = 60.0;
            records.push_back(std::move(r));
        }
        Store store(records);
        Page p(*store.history);
        QCOMPARE(p.count(), QString("10 of 3000 entries"));
        QCOMPARE(p.cards().size(), 10);
        QCOMPARE(ui::test::label_text(p.cards()[0], "metric"), u8("60 \u2192 0 FPS (\u22120%)"));
        QCOMPARE(p.cards()[0]->findChild<QPlainTextEdit*>("text")->toPlainText().size(),
                 HistoryPanel::MAX_CARD_TEXT + 1);
        QVERIFY(!shown(p.cards()[1], "metric"));
        QCOMPARE(ui::test::label_text(p.cards()[2], "kind"), QString("Manual analysis"));
        for (int i = 0; i < 5; ++i) p.panel->next_page();
        QCOMPARE(p.page(), QString("Page 6 of 300"));
        QCOMPARE(p.cards().size(), 10);
    }
};

QTEST_MAIN(HistoryPanelTest)
#include "history_panel_test.moc"
