#include "messagerecorder.h"
#include "widgets/findbar.h"
#include "widgets/receive/receivebox.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace ostrel;

// The find bar in the receive box: opened at the box's foot by Ctrl+F, the menu or F3, with
// room made for it; searching from the box or the bar; what it finds selected and in view while
// the box holds still; 未找到 inline; Esc closing it with the focus back in the box; and a search
// through a spilled history while data goes on arriving.
class TestReceiveFind : public QObject
{
    Q_OBJECT
private slots:
    void shouldOpenAtTheFootAndCloseBackToTheBox_data();
    void shouldOpenAtTheFootAndCloseBackToTheBox();
    void shouldSelectTheMatchAndHoldTheView_data();
    void shouldSelectTheMatchAndHoldTheView();
    void shouldSayNotFoundInline();
    void shouldFindInASpilledHistoryWhileDataArrives();
    void shouldSelectTheMatchWhereTheHistoryMovedIt_data();
    void shouldSelectTheMatchWhereTheHistoryMovedIt();
};

namespace {

constexpr int kWaitMs = 10000;

QString lines(int first, int count)
{
    QString text;
    for (int i = first; i < first + count; ++i)
        text += QStringLiteral("line %1\r\n").arg(i);
    return text;
}

enum Opening { ByCtrlF, ByMenu, ByF3 };

struct Fixture
{
    MessageRecorder messages;
    ReceiveBox box;

    Fixture()
    {
        box.setMessenger(&messages);
        box.resize(480, 300);
        box.show();
        box.activateWindow();
    }
    FindBar &bar() const { return *box.findBar(); }
    QLineEdit &field() const { return *box.findBar()->field(); }
    bool focusIsOn(const QWidget *widget) const { return QApplication::focusWidget() == widget; }

    void open(Opening how)
    {
        if (how == ByCtrlF) {
            QTest::keyClick(&box, Qt::Key_F, Qt::ControlModifier);
        } else if (how == ByF3) {
            QTest::keyClick(&box, Qt::Key_F3);
        } else {
            std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
            QAction *find = menu->findChild<QAction *>(QStringLiteral("find"));
            QVERIFY(find && find->isEnabled());
            QCOMPARE(find->text(), QStringLiteral("查找…"));
            find->trigger();
        }
    }
    bool rowInView(qint64 row) const
    {
        return row >= box.firstVisibleRow() && row < box.firstVisibleRow() + box.visibleRowCount();
    }
};

} // namespace

void TestReceiveFind::shouldOpenAtTheFootAndCloseBackToTheBox_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("selected"); // units selected from the start of a line
    QTest::addColumn<QString>("text"); // in the field once open
    QTest::addColumn<bool>("escInBox");

    QTest::newRow("Ctrl+F") << int(ByCtrlF) << 0 << QString() << false;
    QTest::newRow("the menu, Esc in the box") << int(ByMenu) << 0 << QString() << true;
    QTest::newRow("F3 with nothing to find") << int(ByF3) << 0 << QString() << false;
    QTest::newRow("a short selection is the text") << int(ByCtrlF) << 7 << u"line 10"_qs << true;
    QTest::newRow("a selection over lines is not") << int(ByMenu) << 30 << QString() << false;
}

void TestReceiveFind::shouldOpenAtTheFootAndCloseBackToTheBox()
{
    QFETCH(int, how);
    QFETCH(int, selected);
    QFETCH(QString, text);
    QFETCH(bool, escInBox);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.box));
    f.box.appendText(lines(0, 200));
    QVERIFY(!f.bar().isVisible());
    const QRect rows = f.box.viewport()->geometry();
    const int start = int(f.box.text().indexOf(u"line 10\r"_qs));
    if (selected > 0)
        f.box.setSelection(start, start + selected);
    f.box.setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(f.focusIsOn(&f.box), kWaitMs);

    f.open(Opening(how));
    QVERIFY(f.bar().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(f.focusIsOn(&f.field()), kWaitMs);
    QCOMPARE(f.field().text(), text);
    QCOMPARE(f.bar().parentWidget(), &f.box);
    // The rows make room, and the bar lies below them, the badge above it.
    const QRect shown = f.box.viewport()->geometry();
    QCOMPARE(shown.height(), rows.height() - f.bar().height());
    QCOMPARE(f.bar().geometry().top(), shown.bottom() + 1);
    QVERIFY(f.box.rect().contains(f.bar().geometry()));
    f.box.setSelection(0, 1);
    f.box.appendText(lines(200, 5));
    QToolButton *badge = f.box.newDataBadge();
    QTRY_VERIFY_WITH_TIMEOUT(badge->isVisible(), kWaitMs);
    QVERIFY2(badge->mapTo(&f.box, badge->rect().bottomLeft()).y() < f.bar().y(),
             "the bar covers the new-data badge");

    if (escInBox) {
        f.box.setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(f.focusIsOn(&f.box), kWaitMs);
        QTest::keyClick(&f.box, Qt::Key_Escape);
    } else {
        QTest::keyClick(&f.field(), Qt::Key_Escape);
    }
    QVERIFY(!f.bar().isVisible());
    QCOMPARE(f.box.viewport()->geometry(), rows);
    QTRY_VERIFY_WITH_TIMEOUT(f.focusIsOn(&f.box), kWaitMs);
}

void TestReceiveFind::shouldSelectTheMatchAndHoldTheView_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key"); // pressed in the field, or F3 in the box
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("fromEnd");

    const QString many = lines(0, 3000);
    QTest::newRow("F3 in the box")
        << many << false << u"line 2500"_qs << int(Qt::Key_F3) << false << false;
    QTest::newRow("Shift+F3 in the box, backward")
        << many << false << u"line 12\r\n"_qs << int(Qt::Key_F3) << true << true;
    QTest::newRow("Enter in the field")
        << many << false << u"LINE 1500"_qs << int(Qt::Key_Return) << false << false;
    QTest::newRow("Shift+Enter in the field, backward")
        << many << false << u"line 2999"_qs << int(Qt::Key_Return) << true << true;
    QTest::newRow("hex as shown") << u"\x01\x02OK\r\n"_qs.repeated(400) + u"\xff"_qs << true
                                  << u"0a ff"_qs << int(Qt::Key_F3) << false << false;
}

void TestReceiveFind::shouldSelectTheMatchAndHoldTheView()
{
    QFETCH(QString, content);
    QFETCH(bool, hex);
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(bool, fromEnd);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.box));
    if (hex)
        f.box.appendHex(content.toLatin1());
    else
        f.box.appendText(content);
    const QString all = f.box.text();
    const qsizetype expected = fromEnd ? all.lastIndexOf(text, -1, Qt::CaseInsensitive)
                                       : all.indexOf(text, 0, Qt::CaseInsensitive);
    QVERIFY(expected >= 0);
    f.box.setCaretPosition(fromEnd ? f.box.length() : 0);
    f.bar().field()->setText(text);
    if (key == Qt::Key_F3) {
        f.box.setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(f.focusIsOn(&f.box), kWaitMs);
    } else {
        f.open(ByCtrlF);
    }
    QTest::keyClick(key == Qt::Key_F3 ? static_cast<QWidget *>(&f.box) : &f.field(), Qt::Key(key),
                    shift ? Qt::ShiftModifier : Qt::NoModifier);
    QVERIFY(f.bar().isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(f.box.selectionStart(), expected, kWaitMs);
    QCOMPARE(f.box.selectionEnd(), expected + text.size());
    // Hex rows are cut by width alone, each as long as it is shown.
    qint64 caretRow = all.left(expected).count(u'\n');
    for (qint64 row = 0, at = 0; hex && at <= expected; at += f.box.shownRowText(row++).size())
        caretRow = row;
    QVERIFY2(f.rowInView(caretRow), "the match is out of view");
    QVERIFY(f.box.isReading());
    const qint64 top = f.box.firstVisibleRow();
    f.box.appendText(lines(5000, 100));
    QTest::qWait(50);
    QCOMPARE(f.box.firstVisibleRow(), top);
    QCOMPARE(f.box.selectionStart(), expected);
}

void TestReceiveFind::shouldSayNotFoundInline()
{
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.box));
    f.box.appendText(lines(0, 500));
    f.box.setSelection(10, 20);
    f.open(ByCtrlF);
    f.field().setText(u"line 500\r"_qs);
    QTest::keyClick(&f.field(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(f.bar().status(), QStringLiteral("未找到"), kWaitMs);
    QVERIFY(f.messages.messages.isEmpty());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(f.box.selectionStart(), 10);
    QCOMPARE(f.box.selectionEnd(), 20);
    QVERIFY(f.focusIsOn(&f.field()));
}

// The search reads the history as it was when it began, much of it from disk, while the box
// takes more; what it finds is where it was.
void TestReceiveFind::shouldFindInASpilledHistoryWhileDataArrives()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    constexpr qint64 kBudget = 256 * 1024;
    Fixture f;
    f.box.setMemoryBudget(kBudget);
    f.box.setSpillDirectory(directory.filePath(QStringLiteral("cache")));
    for (int line = 0; f.box.length() < 12 * kBudget; line += 500) {
        f.box.appendText(lines(line, 500));
        // The writer gets the time that data takes to arrive: a loaded machine that starved it
        // would have the oldest lines, the ones searched for, give way to a drop notice.
        QTRY_VERIFY_WITH_TIMEOUT(f.box.spillQueueBytes() < kBudget / 2, kWaitMs);
    }
    QVERIFY2(f.box.memoryUsage() < f.box.length() / 2, "the history stayed in memory");
    const QString needle = u"line 1234\r\nline 1235\r\n"_qs;
    const qsizetype expected = f.box.text().indexOf(needle);
    QVERIFY(expected > 0);
    const qsizetype before = f.box.length();

    f.open(ByCtrlF);
    f.field().setText(needle.left(needle.size() - 2));
    QTest::keyClick(&f.field(), Qt::Key_Return);
    for (int i = 0; i < 20; ++i)
        f.box.appendText(u"line 1234\r\n"_qs.repeated(50));
    QTRY_COMPARE_WITH_TIMEOUT(f.box.selectionStart(), expected, kWaitMs);
    QCOMPARE(f.box.selectedText(), needle.left(needle.size() - 2));
    QVERIFY(f.box.length() > before);
    QVERIFY(f.bar().status().isEmpty());
}

void TestReceiveFind::shouldSelectTheMatchWhereTheHistoryMovedIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cleared"); // else the oldest gives way to a notice
    QTest::addColumn<bool>("kept");

    QTest::newRow("after a notice") << u"line 19990\r"_qs << false << true;
    QTest::newRow("in what gave way") << u"line 10\r"_qs << false << false;
    QTest::newRow("cleared and filled again") << u"line 19990\r"_qs << true << false;
}

// The oldest content gives way, or all of it goes, between the search's start and its result.
void TestReceiveFind::shouldSelectTheMatchWhereTheHistoryMovedIt()
{
    QFETCH(QString, text);
    QFETCH(bool, cleared);
    QFETCH(bool, kept);
    Fixture f;
    const QString content = lines(0, 20000);
    f.box.appendText(content);
    f.open(ByCtrlF);
    f.field().setText(text);
    QTest::keyClick(&f.field(), Qt::Key_Return);
    QVERIFY(f.bar().isSearching());
    if (cleared) {
        f.box.clear();
        f.box.appendText(lines(5, 20000)); // the match would fall on another line
    } else {
        f.box.relieveMemory();
        QVERIFY2(f.box.length() < content.size(), "nothing gave way");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.bar().isSearching(), kWaitMs);
    QTest::qWait(50);
    QCOMPARE(f.box.hasSelection(), kept);
    if (kept) {
        QCOMPARE(f.box.selectedText(), text);
        QCOMPARE(f.box.selectionStart(), f.box.text().indexOf(text));
    }
}

QTEST_MAIN(TestReceiveFind)
#include "tst_receivefind.moc"
