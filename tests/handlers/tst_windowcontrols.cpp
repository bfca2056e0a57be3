/*
 * Runs the whole program against a pseudo-terminal and checks its large receive window by what it
 * shows and what reaches the board. Each test builds its own Windowed, whose start() shows the
 * form, opens the window from the receive box's menu and then, unless told not to, the port. Typed
 * lines go from the window's send line through the port to the pty, where they are read back;
 * bytes written to the pty appear in both the receive box and the window's view. Those two keep
 * their own selection and scroll position, while the window's line and the form's send box share
 * line end and history.
 */
#include "terminalfixture.h"

#include "core/send/hexlist.h"
#include "core/texts.h"
#include "handlers/windowcontrols.h"
#include "widgets/filesendbar.h"
#include "widgets/linebar.h"
#include "widgets/plot/plotwindow.h"
#include "widgets/quicksendpanel.h"
#include "widgets/receive/receivebox.h"
#include "widgets/receive/receivewindow.h"
#include "widgets/sendbox.h"
#include "widgets/sendline.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <tuple>

#include <algorithm>

using namespace ostrel;

namespace {

// Upper bound for a wait, not a delay: the QTRY macros go on as soon as their condition holds, so
// the full time is spent only when a test fails.
constexpr int kWaitMs = 10000;

// The menu a right click in a receive box pops up, gone at the end of the scope unless it
// closed itself before.
struct ContextMenu
{
    // Becomes null when the menu is destroyed elsewhere, so the delete in the destructor then does
    // nothing instead of freeing it a second time.
    QPointer<QMenu> menu;

    explicit ContextMenu(ReceiveBox &box)
    {
        QWidget *viewport = box.viewport();
        const QPoint at(4, 4);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        // sendEvent returns only after the box has handled the click, so the popup can be looked
        // up right away. If none is open, menu stays null, which the callers test for.
        QApplication::sendEvent(viewport, &click);
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
    ~ContextMenu() { delete menu; }
    ContextMenu(const ContextMenu &) = delete;
    ContextMenu &operator=(const ContextMenu &) = delete;
};

// Counts instead of just looking, so an entry added twice fails as well as a missing one. The text
// must match exactly, and entries inside submenus are not seen.
int entriesNamed(const QMenu &menu, const QString &text)
{
    int count = 0;
    for (const QAction *action : menu.actions())
        count += action->text() == text ? 1 : 0;
    return count;
}

// The whole program with the large window opened from the receive box's menu.
struct Windowed : TerminalFixture
{
    WindowControls &controls() const
    {
        return *form().findChild<WindowControls *>(QStringLiteral("windowControls"));
    }
    // Null while no large window exists, which the tests wait for after a close. view() and line()
    // dereference it, so they may be called only while the window is open.
    ReceiveWindow *window() const { return controls().receiveWindow(); }
    ReceiveBox &view() const { return *window()->view(); }
    SendLine &line() const { return *window()->sendLine(); }

    [[nodiscard]] bool openFromMenu()
    {
        {
            // The entry is a child of the menu, so the menu has to live until trigger() returns;
            // the scope then removes it before the wait for the window.
            ContextMenu menu(*form().text1());
            QAction *entry =
                menu.menu ? menu.menu->findChild<QAction *>(QStringLiteral("openReceiveWindow"))
                          : nullptr;
            if (!entry || entry->text() != QStringLiteral("在新窗口中查看"))
                return false;
            entry->trigger();
        }
        return window() && QTest::qWaitForWindowExposed(window());
    }

    // The chain stops at the first step that fails. The port comes last, so the window is already
    // there when it opens and its controls have to follow the change.
    [[nodiscard]] bool start(bool open = true)
    {
        terminal->show();
        return QTest::qWaitForWindowExposed(&form()) && openFromMenu() && (!open || openPort());
    }

    void type(const QString &text)
    {
        // Inserted in one go, so that text no single key produces, such as 你好, gets in too. It is
        // added to what the line holds, so a second call relies on the first having emptied the
        // line.
        line().edit()->insert(text);
        QTest::keyClick(line().edit(), Qt::Key_Return);
    }

    // The reason beside the line, as shown: what shows there besides the line end's caption.
    QString shownReason() const
    {
        for (const QLabel *label : line().findChildren<QLabel *>()) {
            // A label with a buddy is a caption, as 行尾 is for the line end selector. A hidden
            // label and an empty one both count as no reason.
            if (label->isVisible() && !label->buddy() && !label->text().isEmpty())
                return label->text();
        }
        return {};
    }
};

QByteArray numberedLines(int first, int count)
{
    QByteArray out;
    for (int i = first; i < first + count; ++i)
        out += "line " + QByteArray::number(i) + "\r\n";
    return out;
}

} // namespace

// The large window as the program opens it: one instance from the receive box's menu, a view
// that follows the end and has the box's entries, and a send line that sends through the port.
class TestWindowControls : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls these slots in the order declared. One ending in _data is no test itself but
    // fills the rows for the slot of the same name without the suffix.
    void shouldOpenOneWindowFromTheMenu();
    void shouldGiveTheViewTheBoxsMenuEntries();
    void shouldCarryTheBarsAndKeepTheSavedCommandsForTheNextWindow();
    void shouldSendTheLineToTheBoard_data();
    void shouldSendTheLineToTheBoard();
    void shouldSendLineAfterLineAsAShellDoes();
    void shouldRefuseBesideTheLineAndKeepTheText_data();
    void shouldRefuseBesideTheLineAndKeepTheText();
    void shouldFollowTheEndInOneViewWhileTheOtherIsRead_data();
    void shouldFollowTheEndInOneViewWhileTheOtherIsRead();
};

void TestWindowControls::shouldOpenOneWindowFromTheMenu()
{
    Windowed w;
    QVERIFY(w.pty.isValid());
    // Must be in place before start(), which already opens the window and so causes the first
    // count.
    QSignalSpy opened(&w.controls(), &WindowControls::windowOpened);
    QVERIFY(opened.isValid());
    QVERIFY(w.start());
    ReceiveWindow *first = w.window();
    QCOMPARE(first->windowTitle(), QStringLiteral("接收区 — ") + texts::programTitle());
    QVERIFY(first->isWindow());
    QCOMPARE(first->windowModality(), Qt::NonModal);
    const QRect available = w.form().screen()->availableGeometry();
    QVERIFY(available.contains(first->geometry()));
    QVERIFY(first->width() >= w.form().width() && first->height() >= w.form().height());
    // Asking again while the window is open has to yield the same object: same pointer, one child
    // of the form, and still one signal.
    QVERIFY(w.openFromMenu());
    QCOMPARE(w.window(), first);
    QCOMPARE(w.form().findChildren<ReceiveWindow *>().size(), 1);
    QCOMPARE(opened.count(), 1);

    // It shows what the board prints, as the box does.
    QVERIFY(w.pty.write("hello\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(w.view().text().endsWith(QStringLiteral("hello\r\n")), kWaitMs);
    QCOMPARE(w.view().text(), w.form().text1()->text());

    first->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w.window(), kWaitMs);
    QVERIFY(w.form().isVisible());
    QVERIFY(w.openFromMenu());
    QCOMPARE(opened.count(), 2);
    // The board has written nothing since the close, so the new view must have taken over text
    // that arrived before it existed.
    QTRY_COMPARE_WITH_TIMEOUT(w.view().text(), w.form().text1()->text(), kWaitMs);
}

void TestWindowControls::shouldGiveTheViewTheBoxsMenuEntries()
{
    Windowed w;
    QVERIFY(w.start(false));
    const QStringList added{QStringLiteral("编码"), QStringLiteral("记录到文件…"),
                            QStringLiteral("波形图…")};
    {
        // Scoped so that this menu is gone before the view's is opened, as ContextMenu takes
        // whichever popup is active.
        const ContextMenu boxMenu(*w.form().text1());
        QVERIFY(boxMenu.menu);
        for (const QString &entry : added)
            QCOMPARE(entriesNamed(*boxMenu.menu, entry), 1);
        QCOMPARE(entriesNamed(*boxMenu.menu, QStringLiteral("在新窗口中查看")), 1);
    }
    const ContextMenu viewMenu(w.view());
    QVERIFY(viewMenu.menu);
    for (const QString &entry : added)
        QCOMPARE(entriesNamed(*viewMenu.menu, entry), 1);
    QCOMPARE(entriesNamed(*viewMenu.menu, QStringLiteral("在新窗口中查看")), 0);
    // They do there what they do in the box.
    viewMenu.menu->findChild<QAction *>(QStringLiteral("openPlot"))->trigger();
    // Existence is awaited first because the next line dereferences the result.
    QTRY_VERIFY_WITH_TIMEOUT(w.form().findChild<PlotWindow *>(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.form().findChild<PlotWindow *>()->isVisible(), kWaitMs);
}

void TestWindowControls::shouldCarryTheBarsAndKeepTheSavedCommandsForTheNextWindow()
{
    Windowed w;
    QVERIFY(w.start());
    // Looks the bars up anew at each call, since those of a closed window are gone with it; the
    // pointers unpacked below must not be used after the close.
    const auto bars = [&w] {
        return std::make_tuple(w.window()->findChild<LineBar *>(),
                               w.window()->findChild<FileSendBar *>(),
                               w.window()->findChild<QuickSendPanel *>());
    };
    const auto [lines, file, commands] = bars();
    QVERIFY(lines && file && commands);
    QVERIFY(lines->isVisible() && file->isVisible() && commands->isVisible());
    // Above the view, in this order.
    QVERIFY(lines->mapTo(w.window(), QPoint()).x() < file->mapTo(w.window(), QPoint()).x());
    // mapTo puts each corner into the window's coordinates, so the positions compare even if the
    // bars have different parents.
    QVERIFY(file->mapTo(w.window(), QPoint()).y() < commands->mapTo(w.window(), QPoint()).y());
    QVERIFY(commands->mapTo(w.window(), QPoint()).y() < w.view().mapTo(w.window(), QPoint()).y());
    QVERIFY(lines->dtrBox()->isEnabled()); // it follows the port, which is open

    QuickSendEntry entry;
    entry.name = QStringLiteral("复位");
    entry.text = QStringLiteral("AT+RST");
    entry.lineEnd = LineEnd::CrLf;
    QVERIFY(commands->setEntries({entry}));
    w.window()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w.window(), kWaitMs);
    QVERIFY(w.openFromMenu());
    QuickSendPanel *again = std::get<2>(bars());
    QVERIFY(again);
    QCOMPARE(again->list().entries().size(), 1);
    QCOMPARE(again->list().entries().first().text, entry.text);
    // It sends from the new window, through the port.
    again->entryButton(0)->click();
    // Six characters plus the entry's own CR LF make the 8 bytes read.
    QCOMPARE(w.pty.read(8, kWaitMs), QByteArray("AT+RST\r\n"));
}

void TestWindowControls::shouldSendTheLineToTheBoard_data()
{
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("bytes");
    // What the send counter must grow by: 你好 with CR LF counts 2 + 2 = 4 although 8 bytes go out,
    // while a hex list of 3 bytes counts 3.
    QTest::addColumn<qint64>("counted");
    QTest::newRow("text, 无") << "无" << false << "help" << QByteArray("help") << qint64(4);
    QTest::newRow("text, CR") << "CR" << false << "help" << QByteArray("help\r") << qint64(5);
    QTest::newRow("text, LF") << "LF" << false << "ls -l" << QByteArray("ls -l\n") << qint64(6);
    QTest::newRow("text, CR LF") << "CR LF" << false << "ls -l" << QByteArray("ls -l\r\n")
                                 << qint64(7);
    // Characters are counted, whatever bytes the encoding makes of them.
    QTest::newRow("text, CR LF, Chinese")
        << "CR LF" << false << u"你好"_qs << QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD\r\n")
        << qint64(4);
    // A list of bytes goes out alone, whatever the line end; the bytes are counted.
    QTest::newRow("hex, spaced, CR LF chosen")
        << "CR LF" << true << "01 02 AB" << QByteArray("\x01\x02\xAB") << qint64(3);
    QTest::newRow("hex, one run, 无")
        << "无" << true << "0102ab" << QByteArray("\x01\x02\xAB") << qint64(3);
    QTest::newRow("hex, 0x and commas, LF")
        << "LF" << true << "0x01,0x02,0xAB" << QByteArray("\x01\x02\xAB") << qint64(3);
    // Built with an explicit size, as a string literal would end at the zero byte and give an
    // empty array.
    QTest::newRow("hex, CR") << "CR" << true << "00" << QByteArray(1, '\0') << qint64(1);
}

void TestWindowControls::shouldSendTheLineToTheBoard()
{
    QFETCH(QString, lineEnd);
    QFETCH(bool, hex);
    QFETCH(QString, input);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, counted);
    Windowed w;
    QVERIFY(w.start());
    QComboBox &selector = *w.line().lineEndSelector();
    // findText gives -1 for an unknown caption, which would select nothing; the comparison below
    // catches that.
    selector.setCurrentIndex(selector.findText(lineEnd));
    QCOMPARE(selector.currentText(), lineEnd);
    w.line().hexToggle()->setChecked(hex);
    const qint64 before = w.sendCounter();

    w.type(input);
    const QByteArray got = w.collect(int(bytes.size()));
    // Bytes that come late are added before comparing, so one too many, such as a line end after a
    // hex list, fails the test.
    QCOMPARE(got + w.settle(100), bytes);
    QCOMPARE(w.sendCounter() - before, counted);
    QVERIFY(w.line().edit()->text().isEmpty());
    QVERIFY(w.shownReason().isEmpty());
}

void TestWindowControls::shouldSendLineAfterLineAsAShellDoes()
{
    Windowed w;
    QVERIFY(w.start());
    // The line end is the send box's: chosen in its menu, it shows beside the line.
    auto &sendBox = *qobject_cast<SendBox *>(w.form().text2());
    sendBox.lineEndSetting().setValue(LineEnd::CrLf);
    QCOMPARE(w.line().lineEndSelector()->currentText(), QStringLiteral("CR LF"));
    const auto captions = w.line().findChildren<QLabel *>();
    QVERIFY(std::any_of(captions.begin(), captions.end(), [&w](const QLabel *label) {
        return label->buddy() == w.line().lineEndSelector() && label->text() == u"行尾"_qs
               && label->isVisible();
    }));

    w.type(QStringLiteral("help"));
    QVERIFY(w.line().edit()->text().isEmpty());
    w.type(QStringLiteral("ls -l"));
    QVERIFY(w.line().edit()->text().isEmpty());
    const QByteArray expected("help\r\nls -l\r\n");
    const QByteArray got = w.collect(int(expected.size()));
    QCOMPARE(got + w.settle(100), expected);
    // "help" and "ls -l" with their CR LF: 6 + 7.
    QCOMPARE(w.sendCounter(), qint64(13));

    // Up brings back what was sent, newest first, in the line and in the send box alike.
    QTest::keyClick(w.line().edit(), Qt::Key_Up);
    QCOMPARE(w.line().edit()->text(), QStringLiteral("ls -l"));
    QTest::keyClick(w.line().edit(), Qt::Key_Up);
    QCOMPARE(w.line().edit()->text(), QStringLiteral("help"));
    // The line is two entries back by now, yet the box starts at the newest: the history is
    // shared, the place in it is not.
    sendBox.clear();
    QTest::keyClick(&sendBox, Qt::Key_Up);
    QCOMPARE(sendBox.text(), QStringLiteral("ls -l"));
}

void TestWindowControls::shouldRefuseBesideTheLineAndKeepTheText_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("input");
    QTest::newRow("port closed, text") << false << false << "help";
    // A valid list, so the closed port alone can be the cause of the refusal.
    QTest::newRow("port closed, hex") << false << true << "01 02 AB";
    QTest::newRow("not a hex digit") << true << true << "01 0G";
    QTest::newRow("an odd number of digits") << true << true << "0102A";
    QTest::newRow("0x with no digits") << true << true << "01,0x";
    QTest::newRow("only spaces") << true << true << "   ";
}

void TestWindowControls::shouldRefuseBesideTheLineAndKeepTheText()
{
    QFETCH(bool, open);
    QFETCH(bool, hex);
    QFETCH(QString, input);
    Windowed w;
    QVERIFY(w.start(open));
    w.line().hexToggle()->setChecked(hex);
    // With the port open the reason is taken from the parser itself, so this checks that it is
    // shown, not how it is worded.
    const QString expected = open ? parseHexList(input).refusal : texts::kOpenPortFirstText;
    // An empty reason would also match a line that shows none, and the row would prove nothing.
    QVERIFY(!expected.isEmpty());

    w.type(input);
    QCOMPARE(w.shownReason(), expected);
    QCOMPARE(w.line().edit()->text(), input);
    // Beside the line, and never in a box the user must close.
    QVERIFY(w.messages.messages.isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(w.sendCounter(), qint64(0));
    QVERIFY(w.settle(100).isEmpty());
    // An edit makes the reason out of date.
    QTest::keyClick(w.line().edit(), Qt::Key_Backspace);
    QVERIFY(w.shownReason().isEmpty());
}

void TestWindowControls::shouldFollowTheEndInOneViewWhileTheOtherIsRead_data()
{
    QTest::addColumn<bool>("readInWindow");
    QTest::newRow("the box read back") << false;
    QTest::newRow("the window read back") << true;
}

void TestWindowControls::shouldFollowTheEndInOneViewWhileTheOtherIsRead()
{
    QFETCH(bool, readInWindow);
    Windowed w;
    QVERIFY(w.start());
    ReceiveBox &reader = readInWindow ? w.view() : *w.form().text1();
    ReceiveBox &follower = readInWindow ? *w.form().text1() : w.view();
    QVERIFY(w.pty.write(numberedLines(0, 300)));
    QTRY_VERIFY_WITH_TIMEOUT(follower.text().endsWith("line 299\r\n"), kWaitMs);
    // Both must have caught up before the selection is made, or the first block could still be
    // arriving in the reader.
    QTRY_VERIFY_WITH_TIMEOUT(reader.text().endsWith("line 299\r\n"), kWaitMs);

    // A selection near the start of the text, far from the end, is what puts this view into
    // reading.
    reader.setSelection(10, 20);
    QVERIFY(reader.isReading());
    // Taken after the selection, which may itself scroll the view.
    const qint64 readerTop = reader.firstVisibleRow();
    QVERIFY(w.pty.write(numberedLines(300, 200)));
    QTRY_VERIFY_WITH_TIMEOUT(follower.text().endsWith("line 499\r\n"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(follower.caretPosition(), follower.length(), kWaitMs);
    QVERIFY(!follower.isReading());
    // At the end, the top row is all rows less those that fit: with 500 rows and 40 visible, row
    // 460.
    QTRY_COMPARE_WITH_TIMEOUT(follower.firstVisibleRow(),
                              follower.rowCount() - follower.visibleRowCount(), kWaitMs);
    // The one read back is left as the user put it.
    QCOMPARE(reader.selectionStart(), qsizetype(10));
    QCOMPARE(reader.selectionEnd(), qsizetype(20));
    QCOMPARE(reader.firstVisibleRow(), readerTop);
    QTRY_VERIFY_WITH_TIMEOUT(reader.newDataBadge()->isVisible(), kWaitMs);
}

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp.
QTEST_MAIN(TestWindowControls)
#include "tst_windowcontrols.moc"
