// The AI console: levels and colours, links, the banner, sending, the
// read-only log, Copy all and Export into every format.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "common/text.hpp"
#include "i18n/strings.hpp"
#include "platform/child_process.hpp"
#include "support/test_support.hpp"
#include "ui/pages/ai_console.hpp"
#include "ui/pages/console_text.hpp"
#include "ui/theme.hpp"

using namespace velmora::ui;
namespace fs = std::filesystem;

namespace {

ThemePalette dark() { return resolve_palette("dark"); }

// Everything a console may ask of the desktop, recorded.
struct Desk {
    std::vector<std::string> opened;
    std::vector<std::pair<QString, QString>> informed, errors;
    std::optional<fs::path> save_path;
    int dialogs = 0;
    QStringList filters;
    QString suggested;

    AiConsoleHooks hooks() {
        AiConsoleHooks h;
        h.open_link = [this](const std::string& t) {
            opened.push_back(t);
            return true;
        };
        h.now = [] { return QTime(9, 5, 7); };
        h.now_date_time = [] { return QDateTime(QDate(2024, 3, 1), QTime(14, 30, 5)); };
        h.ask_save_path = [this](QWidget*, const QString&, const QString& name, const QStringList& f) {
            ++dialogs;
            suggested = name;
            filters = f;
            return save_path;
        };
        h.inform = [this](QWidget*, const QString& title, const QString& text) { informed.emplace_back(title, text); };
        h.error = [this](QWidget*, const QString& title, const QString& text) { errors.emplace_back(title, text); };
        return h;
    }
};

// The colour of the character at `pos` of the log.
QString colour_at(QPlainTextEdit* log, int pos) {
    QTextCursor c(log->document());
    c.setPosition(pos + 1);
    return c.charFormat().foreground().color().name();
}
int find(QPlainTextEdit* log, const QString& text) { return log->document()->toPlainText().indexOf(text); }

std::string pdf_text(const fs::path& pdf) {
    auto r = velmora::platform::run_process({"pdftotext", "-layout", pdf.string(), "-"});
    return r.started && r.exit_code == 0 ? r.out : std::string();
}

}  // namespace

class AiConsoleTest : public QObject {
    Q_OBJECT

private slots:
    void levels_and_colours_data();
    void levels_and_colours();
    void message_layout_and_tip();
    void tip_background_follows_the_theme();
    void links_data();
    void links();
    void clicking_links();
    void unsafe_text_is_shown_safely();
    void banner_follows_the_key_state();
    void sending_data();
    void sending();
    void busy_disables_input();
    void log_is_read_only();
    void context_menu_copies();
    void copy_all();
    void export_formats_data();
    void export_formats();
    void export_empty_and_failures();
    void palette_and_language();
    void line_count_is_bounded();
    void command_options_never_break_and_copy_plain();
};

void AiConsoleTest::levels_and_colours_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("colour");
    const ThemePalette p = dark();
    QTest::newRow("info") << "info" << QString::fromStdString(p.text);
    QTest::newRow("warning") << "warning" << QString::fromStdString(p.warning);
    QTest::newRow("critical") << "critical" << QString::fromStdString(p.critical);
    QTest::newRow("user") << "user" << QString::fromStdString(p.accent);
    QTest::newRow("unknown") << "debug" << QString::fromStdString(p.text);
}

void AiConsoleTest::levels_and_colours() {
    QFETCH(QString, level);
    QFETCH(QString, colour);
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    console.append_message("hello", level.toStdString());
    QCOMPARE(colour_at(console.log_view(), find(console.log_view(), "hello")), colour);
    QCOMPARE(colour_at(console.log_view(), 0), QString::fromStdString(dark().text_dim));  // the time stamp
}

void AiConsoleTest::message_layout_and_tip() {
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    console.append_message("first");
    console.append_message("[Local analysis] answer", "warning", std::string("  close the browser  "));
    console.append_message("third", "info", std::string("   "));
    QCOMPARE(console.get_text(), std::string("[09:05:07] first\n\n"
                                             "[09:05:07] [Local analysis] answer\nTip: close the browser\n\n"
                                             "[09:05:07] third\n\n"));
    auto* log = console.log_view();
    const int tip = find(log, "close the browser");
    QCOMPARE(colour_at(log, tip), QString::fromStdString(dark().warning));
    QCOMPARE(colour_at(log, find(log, "Tip:")), QString::fromStdString(dark().accent));
}

void AiConsoleTest::tip_background_follows_the_theme() {
    for (const auto& [mode, bg] : {std::pair{"dark", "#2b1f0c"}, std::pair{"light", "#fff4e0"}}) {
        Desk desk;
        AiConsole console(nullptr, resolve_palette(mode), "pt", {}, {}, desk.hooks());
        console.append_message("x", "info", std::string("y"));
        QTextCursor c(console.log_view()->document());
        c.setPosition(find(console.log_view(), QString::fromUtf8("Sugestão:")) + 1);
        QCOMPARE(c.charFormat().background().color().name(), QString(bg));
    }
}

void AiConsoleTest::links_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    QTest::newRow("full stop after") << "See http://127.0.0.1:9/a." << QStringList{"http://127.0.0.1:9/a"};
    QTest::newRow("in parentheses") << "(http://x.org/p?q=1)" << QStringList{"http://x.org/p?q=1"};
    QTest::newRow("tail run") << "go https://a.b/c]);., now" << QStringList{"https://a.b/c"};
    QTest::newRow("quotes and angle") << "<https://a.b/x> 'https://c.d/y'"
                                      << QStringList{"https://a.b/x", "https://c.d/y"};
    QTest::newRow("two links") << "http://one.io and https://two.io/z"
                               << QStringList{"http://one.io", "https://two.io/z"};
    QTest::newRow("no scheme") << "www.localhost ftp://x hxxp://y httpx://z" << QStringList{};
}

void AiConsoleTest::links() {
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    QStringList got;
    QString joined;
    for (const auto& run : split_links(text)) {
        if (run.link) got << run.text;
        joined += run.text;
    }
    QCOMPARE(got, links);
    QCOMPARE(joined, text);  // nothing lost, nothing added
}

void AiConsoleTest::clicking_links() {
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    console.resize(600, 400);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    console.append_message("Download: http://127.0.0.1:9/rtss. Then https:// alone.");
    auto* log = console.log_view();
    auto click_on = [&](const QString& what) {
        QTextCursor c(log->document());
        c.setPosition(find(log, what) + 2);
        const QRect r = log->cursorRect(c);
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, r.center());
    };
    click_on("http://127.0.0.1:9");
    QCOMPARE(desk.opened, std::vector<std::string>{"http://127.0.0.1:9/rtss"});
    QCOMPARE(colour_at(log, find(log, "http://127.0.0.1:9")), QString::fromStdString(dark().accent));
    // A link that shell_open refuses runs nothing.
    click_on("https:// alone");
    QCOMPARE(desk.opened.size(), std::size_t(1));
    QVERIFY(!velmora::platform::shell_open_accepts("https://"));
    // Plain text is no link.
    click_on("Download");
    QCOMPARE(desk.opened.size(), std::size_t(1));
}

void AiConsoleTest::unsafe_text_is_shown_safely() {
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    console.resize(500, 400);
    console.show();
    console.append_message(std::string("bell\x07 esc\x1b[31m cr\r nul") + std::string(1, '\0') + "end\xff");
    const QString text = QString::fromStdString(console.get_text());
    QVERIFY(text.contains(QString::fromUtf8("bell␇ esc␛[31m cr␍ nul␀end\xEF\xBF\xBD")));
    // A 1 MB line is cut to a size the layout handles, and the console goes on.
    console.append_message(std::string(1 << 20, 'A'));
    console.append_message("after");
    // The view holds the cut line; the log keeps it whole for Copy all and Export.
    const std::string shown = console.log_view()->document()->toPlainText().toStdString();
    QVERIFY(shown.size() < 30000);
    QVERIFY(shown.find("A…\n") != std::string::npos);
    QVERIFY(shown.find("] after") != std::string::npos);
    const std::string all = console.get_text();
    QVERIFY(all.find(std::string(1 << 20, 'A') + "\n") != std::string::npos);
    QVERIFY(all.find("] after") != std::string::npos);
    QVERIFY(console.view_trimmed());
    QCOMPARE(console_safe_text(QString(30000, u'x')).size(), qsizetype(CONSOLE_MAX_MESSAGE_CHARS + 1));
}

void AiConsoleTest::banner_follows_the_key_state() {
    Desk desk;
    int opened = 0;
    AiConsole console(
        nullptr, dark(), "en", {}, [&opened] { ++opened; }, desk.hooks());
    console.show();
    QVERIFY(!console.banner()->isVisible());  // configured until told otherwise
    console.set_api_key_configured(false);
    QVERIFY(console.banner()->isVisible());
    QTest::mouseClick(console.banner(), Qt::LeftButton);
    QCOMPARE(opened, 1);
    console.set_api_key_configured(true);
    QVERIFY(!console.banner()->isVisible());
}

void AiConsoleTest::sending_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("by_enter");
    QTest::addColumn<QString>("sent");
    QTest::newRow("enter") << "  why is my fps low?  " << true << "why is my fps low?";
    QTest::newRow("button") << "temps?" << false << "temps?";
    QTest::newRow("empty by enter") << "   " << true << "";
}

void AiConsoleTest::sending() {
    QFETCH(QString, typed);
    QFETCH(bool, by_enter);
    QFETCH(QString, sent);
    std::vector<std::string> sends;
    Desk desk;
    AiConsole console(
        nullptr, dark(), "en", [&sends](const std::string& s) { sends.push_back(s); }, {}, desk.hooks());
    console.show();
    QTest::keyClicks(console.input(), typed);
    if (by_enter) {
        QTest::keyClick(console.input(), Qt::Key_Return);
    } else {
        QTest::mouseClick(console.send_button(), Qt::LeftButton);
    }
    QCOMPARE(sends, std::vector<std::string>{sent.toStdString()});
    QCOMPARE(console.input()->text(), QString());
}

void AiConsoleTest::busy_disables_input() {
    int sends = 0;
    Desk desk;
    AiConsole console(
        nullptr, dark(), "en", [&sends](const std::string&) { ++sends; }, {}, desk.hooks());
    console.show();
    console.set_enabled(false);
    QVERIFY(!console.input()->isEnabled());
    QVERIFY(!console.send_button()->isEnabled());
    QCOMPARE(console.send_button()->text(), QStringLiteral("Wait..."));
    QTest::mouseClick(console.send_button(), Qt::LeftButton);
    QTest::keyClick(console.input(), Qt::Key_Return);
    QCOMPARE(sends, 0);
    console.set_enabled(true);
    QCOMPARE(console.send_button()->text(), QStringLiteral("Analyze"));
    QTest::mouseClick(console.send_button(), Qt::LeftButton);
    QCOMPARE(sends, 1);
}

void AiConsoleTest::log_is_read_only() {
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    console.show();
    console.append_message("keep me");
    const std::string before = console.get_text();
    auto* log = console.log_view();
    log->setFocus();
    QApplication::clipboard()->setText("pasted");
    QTest::keyClick(log, Qt::Key_Backspace);
    QTest::keyClick(log, Qt::Key_Delete);
    QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_Return);
    QTest::keyClicks(log, "q");
    QCOMPARE(console.get_text(), before);
    // The letter went to the question entry instead.
    QCOMPARE(console.input()->text(), QStringLiteral("q"));
    // Control+A then Control+C copies the whole log.
    log->setFocus();
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(log->textCursor().position(), 0);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text().toStdString(), before);
}

void AiConsoleTest::context_menu_copies() {
    Desk desk;
    AiConsole console(nullptr, dark(), "pt", {}, {}, desk.hooks());
    console.show();
    console.append_message("one two");
    auto* log = console.log_view();
    auto open_menu = [&]() -> QMenu* {
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), log->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(log->viewport(), &ev);
        for (auto* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) return m;
        }
        return nullptr;
    };
    QApplication::clipboard()->clear();
    QMenu* menu = open_menu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Copiar"));
    QCOMPARE(menu->actions()[1]->text(), QStringLiteral("Selecionar tudo"));
    menu->actions()[0]->trigger();  // nothing selected: the whole log
    QCOMPARE(QApplication::clipboard()->text().toStdString(), console.get_text());
    menu->close();
    // With a selection, only the selection.
    QTextCursor c(log->document());
    c.setPosition(find(log, "two"));
    c.setPosition(find(log, "two") + 3, QTextCursor::KeepAnchor);
    log->setTextCursor(c);
    menu = open_menu();
    QVERIFY(menu);
    menu->actions()[0]->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("two"));
    menu->actions()[1]->trigger();
    QCOMPARE(log->textCursor().selectedText().size(), log->document()->toPlainText().size());
    menu->close();
}

void AiConsoleTest::copy_all() {
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    QTest::mouseClick(console.copy_all_button(), Qt::LeftButton);
    QCOMPARE(desk.informed.size(), std::size_t(1));
    QCOMPARE(desk.informed[0].second, QStringLiteral("The console is empty."));
    console.append_message("all of it");
    QTest::mouseClick(console.copy_all_button(), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text().toStdString(), console.get_text());
    QVERIFY(console.log_view()->textCursor().hasSelection());
}

void AiConsoleTest::export_formats_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::newRow("txt") << "log.txt"
                         << "log.txt";
    QTest::newRow("html") << "log.html"
                          << "log.html";
    QTest::newRow("htm") << "log.HTM"
                         << "log.HTM";
    QTest::newRow("xlsx") << "log.xlsx"
                          << "log.xlsx";
    QTest::newRow("pdf") << "log.pdf"
                         << "log.pdf";
    QTest::newRow("doc becomes txt") << "log.doc"
                                     << "log.txt";
    QTest::newRow("no extension") << "log"
                                  << "log.txt";
}

void AiConsoleTest::export_formats() {
    QFETCH(QString, name);
    QFETCH(QString, written);
    velmora::test::TempDir dir;
    Desk desk;
    desk.save_path = dir / name.toStdString();
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    console.append_message("FPS drop: 144 -> 60 <&> \"quoted\"", "warning", std::string("close the overlay"));
    QTest::mouseClick(console.export_button(), Qt::LeftButton);
    QCOMPARE(desk.dialogs, 1);
    QCOMPARE(desk.suggested, QStringLiteral("Velmora_ai_console_20240301_143005.txt"));
    QCOMPARE(desk.filters,
             (QStringList{"Text (*.txt)", "HTML (*.html)", "Excel (*.xlsx)", "PDF (*.pdf)", "All files (*)"}));
    QVERIFY2(desk.errors.empty(), desk.errors.empty() ? "" : qPrintable(desk.errors[0].second));
    const fs::path out = dir / written.toStdString();
    QVERIFY(fs::is_regular_file(out));
    QCOMPARE(desk.informed.size(), std::size_t(1));
    QCOMPARE(desk.informed[0].second,
             QStringLiteral("Console exported successfully:\n") + QString::fromStdString(out.string()));
    const std::string ext = velmora::common::lower(out.extension().string());
    if (ext == ".txt") {
        const std::string body = velmora::test::read_text(out);
        QVERIFY(body.find("[09:05:07] FPS drop: 144 -> 60 <&> \"quoted\"") != std::string::npos);
        QVERIFY(body.find("Tip: close the overlay") != std::string::npos);
    } else if (ext == ".html" || ext == ".htm") {
        const std::string body = velmora::test::read_text(out);
        QVERIFY(body.find("FPS drop: 144 -&gt; 60 &lt;&amp;&gt; &quot;quoted&quot;") != std::string::npos);
    } else if (ext == ".xlsx") {
        std::ifstream in(out, std::ios::binary);
        char magic[2] = {};
        in.read(magic, 2);
        QCOMPARE(std::string(magic, 2), std::string("PK"));
    } else {
        const std::string text = pdf_text(out);
        QVERIFY2(text.find("FPS drop: 144 -> 60 <&> \"quoted\"") != std::string::npos, text.c_str());
        QVERIFY(text.find("Tip: close the overlay") != std::string::npos);
    }
}

void AiConsoleTest::export_empty_and_failures() {
    velmora::test::TempDir dir;
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    QTest::mouseClick(console.export_button(), Qt::LeftButton);
    QCOMPARE(desk.dialogs, 0);  // an empty log opens no dialog
    QCOMPARE(desk.informed.size(), std::size_t(1));
    QCOMPARE(desk.informed[0].second, QStringLiteral("The console is empty."));

    console.append_message("something");
    desk.save_path = std::nullopt;  // cancelled
    QTest::mouseClick(console.export_button(), Qt::LeftButton);
    QCOMPARE(desk.dialogs, 1);
    QCOMPARE(desk.informed.size(), std::size_t(1));
    QVERIFY(desk.errors.empty());

    desk.save_path = dir / "missing-folder" / "log.txt";
    QTest::mouseClick(console.export_button(), Qt::LeftButton);
    QCOMPARE(desk.errors.size(), std::size_t(1));
    QVERIFY(desk.errors[0].second.startsWith(QStringLiteral("Failed to export the console.\n\n")));
    QVERIFY(desk.errors[0].second.size() > QStringLiteral("Failed to export the console.\n\n").size());
    QVERIFY(console.get_text().find("] Failed to export the console.") != std::string::npos);
    QVERIFY(!fs::exists(dir / "missing-folder"));
}

void AiConsoleTest::palette_and_language() {
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    console.append_message("warned", "warning");
    console.append_message("see https://a.io", "info");
    const ThemePalette light = resolve_palette("light");
    console.configure_palette(light);
    auto* log = console.log_view();
    QCOMPARE(colour_at(log, find(log, "warned")), QString::fromStdString(light.warning));
    QCOMPARE(colour_at(log, find(log, "https://a.io")), QString::fromStdString(light.accent));
    QCOMPARE(colour_at(log, 0), QString::fromStdString(light.text_dim));
    console.update_language("pt");
    QCOMPARE(console.title_label()->text(), QString::fromUtf8("Diagnóstico IA"));
    QCOMPARE(console.send_button()->text(), QStringLiteral("Analisar"));
    QCOMPARE(console.copy_all_button()->text(), QStringLiteral("Copiar tudo"));
    QCOMPARE(console.export_button()->text(), QStringLiteral("Exportar"));
    QCOMPARE(console.input()->placeholderText(),
             QString::fromUtf8("Pergunte sobre desempenho, gargalos ou temperaturas..."));
    QVERIFY(console.get_text().find("warned") != std::string::npos);  // old messages keep their text
}

void AiConsoleTest::command_options_never_break_and_copy_plain() {
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    console.resize(260, 400);
    console.show();
    console.append_message("Once: run velmora --install-probe (installs the layer)");
    const QString shown = console.log_view()->document()->toPlainText();
    QVERIFY(shown.contains(QString("velmora ") + QChar(0x2011) + QChar(0x2011) + "install" + QChar(0x2011) + "probe"));
    QVERIFY(console.get_text().find("velmora --install-probe (installs") != std::string::npos);
    console.log_view()->selectAll();
    QTest::keyClick(console.log_view(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QApplication::clipboard()->text().contains("velmora --install-probe"));
}

void AiConsoleTest::line_count_is_bounded() {
    Desk desk;
    AiConsole console(nullptr, dark(), "en", {}, {}, desk.hooks());
    for (int i = 0; i < CONSOLE_MAX_BLOCKS; ++i) console.append_message("line " + std::to_string(i));
    const int blocks = console.log_view()->document()->blockCount();
    QVERIFY(blocks <= CONSOLE_MAX_BLOCKS);
    const std::string shown = console.log_view()->document()->toPlainText().toStdString();
    QVERIFY(shown.find("] line 0\n") == std::string::npos);  // the oldest left the view first
    // Copy all and Export still hold every line, and the view says it shows only the latest.
    const std::string text = console.get_text();
    QVERIFY(text.find("] line 0\n") != std::string::npos);
    QVERIFY(text.find("] line " + std::to_string(CONSOLE_MAX_BLOCKS - 1) + "\n") != std::string::npos);
    QVERIFY(console.view_trimmed());
    auto* note = console.findChild<QLabel*>("AiConsoleTrimmedNote");
    QVERIFY(note && !note->isHidden());
    QCOMPARE(note->text().toStdString(), velmora::i18n::t("en", "ai_log_view_trimmed"));
    console.copy_all();
    QCOMPARE(QApplication::clipboard()->text().toStdString(), text);
}

QTEST_MAIN(AiConsoleTest)
#include "ai_console_test.moc"
