/*
 * Runs the whole terminal program against a pty and checks what the receive box shows and what the
 * character counter says. Bytes written to the pty come in through the event loop, pass the chosen
 * text or hex mode and end up in the box and in label10. Receiving adds helpers that feed numbered
 * lines and turn rows into mouse positions. The later tests switch the box between following the
 * end and reading further up; they first need startTalking(), which leaves it following with more
 * than a screenful received.
 */
#include "terminalfixture.h"

#include "core/port/comm1.h"
#include "core/text/hexrender.h"
#include "form/counters.h"
#include "widgets/receive/receivebox.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <QtMath>

#include <memory>
#include <thread>

using namespace ostrel;

namespace {

// An upper limit, not a delay: the waits that use it return as soon as their condition holds, so
// only a failing check costs the full ten seconds.
constexpr int kWaitMs = 10000;

// The whole program, with a pty that plays the board.
struct Receiving : TerminalFixture
{
    using TerminalFixture::TerminalFixture;
    ReceiveBox &box() const { return *form().text1(); }
    qint64 received() const { return counterValue(*form().label10()); }
    [[nodiscard]] bool open() { return openPort(); }

    // Shown, with the focus in the send box, the port open and a screenful and more received.
    [[nodiscard]] bool startTalking()
    {
        // The window must be active before setFocus(), because a widget in an inactive window does
        // not get the keyboard focus that later tests check.
        terminal->show();
        if (!QTest::qWaitForWindowActive(&form()))
            return false;
        form().text2()->setFocus();
        // The order matters: feed() needs the open port, and the last two checks confirm that the
        // box followed the data down before a test begins to disturb it.
        return open() && feed(0, 300) && box().caretPosition() == box().length()
               && !box().isReading();
    }
    // The board sends lines first to first + count - 1, a few at a time as a board does.
    [[nodiscard]] bool feed(int first, int count)
    {
        // Taken before the first write, so nothing sent earlier may still be on its way. The lines
        // are ASCII, so in text mode bytes and box characters agree: feed(0, 300) on an empty box
        // expects 110 + 1080 + 2600 = 3790.
        const qsizetype expected = box().length() + numbered(first, count).size();
        for (int i = first; i < first + count; i += 10) {
            // The minimum cuts the last batch short: a count of 25 goes out as 10, 10 and 5 lines.
            if (!pty.write(numbered(i, std::min(10, first + count - i))))
                return false;
            // Runs the event loop between batches, since the box is filled on this same thread and
            // would otherwise see nothing until all was written.
            QTest::qWait(10);
        }
        QDeadlineTimer deadline(kWaitMs);
        while (box().length() < expected && !deadline.hasExpired())
            QTest::qWait(5);
        // Equality, not just enough: a timeout leaves the box too short, and stray or doubled
        // characters leave it too long. Both give false.
        return box().length() == expected;
    }
    static QByteArray numbered(int first, int count)
    {
        QByteArray lines;
        for (int i = first; i < first + count; ++i)
            lines += "reading " + QByteArray::number(i) + "\r\n";
        return lines;
    }
    bool viewAtEnd() const
    {
        // The sum may exceed rowCount() when the box holds fewer rows than fit, hence the
        // greater-or-equal.
        return box().firstVisibleRow() + box().visibleRowCount() >= box().rowCount();
    }
    QToolButton &badge() const { return *box().newDataBadge(); }
    QPoint pointInRow(qint64 row) const
    {
        // The row height is worked out from the font and has to agree with the box's own, or
        // clicks land in the wrong row. Adding half a row aims at the middle: with a height of 16,
        // the row two below the first visible one gives y = 3 + 16 * 2.5 = 43. The answer holds
        // only until the view scrolls.
        const int lineHeight = qCeil(QFontMetricsF(box().font()).lineSpacing());
        return QPoint(20, int(3 + lineHeight * (row - box().firstVisibleRow() + 0.5)));
    }
    void wheelUp()
    {
        // The event goes straight to the viewport and is handled before sendEvent() returns. A
        // positive 120 is one wheel notch away from the user, which scrolls up.
        const QPointF at(box().viewport()->rect().center());
        QWheelEvent wheel(at, box().viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box().viewport(), &wheel);
    }
};

// A writer thread that is always joined, also when a check fails first.
struct Feeder
{
    std::thread thread;
    ~Feeder()
    {
        // Destroying a std::thread that is still joinable ends the process, and a failed check
        // returns from the test early, so the join belongs in a destructor. It blocks until the
        // writer has finished.
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

// Qt Test runs the slots in declaration order and calls a slot's _data function first to get its
// rows. Each test builds its own Receiving, so port, box and counter start afresh for each row;
// the clipboard is shared by the whole process.
class TestReceiveHandlers : public QObject
{
    Q_OBJECT
private slots:
    void shouldStartInTextMode();
    void shouldShowBytesInHexAndCountEachByte_data();
    void shouldShowBytesInHexAndCountEachByte();
    void shouldShowTextAndCountCharacters_data();
    void shouldShowTextAndCountCharacters();
    void shouldApplyModeSwitchOnlyToLaterData();
    void shouldJoinUtf8SplitAcrossReads();
    void shouldJoinCrLfSplitAcrossReads();
    void shouldStampEachReadWithTheClock();
    void shouldClearBoxAndLeaveCounter();
    void shouldDropUnfinishedCharacterOnClear();
    void shouldKeepByteOrderMarkAtStartOfRead();
    void shouldFollowEndWithoutTakingFocus_data();
    void shouldFollowEndWithoutTakingFocus();
    void shouldKeepReadingWhileDataArrives_data();
    void shouldKeepReadingWhileDataArrives();
    void shouldResumeFollowingAtEnd_data();
    void shouldResumeFollowingAtEnd();
    void shouldShowNewDataBadgeOnlyWhileReading();
    void shouldLoseNoByteInHexFlood();
};

void TestReceiveHandlers::shouldStartInTextMode()
{
    Receiving r;
    // The port's mode and the radio button are checked separately, because either could start out
    // wrong without the other.
    QCOMPARE(r.terminal->comm().inputMode(), int(Comm1::InputModeText));
    QVERIFY(r.form().option2()->isChecked());
}

void TestReceiveHandlers::shouldShowBytesInHexAndCountEachByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    // Each byte turns into two hex digits and a space, so these three bytes show as nine
    // characters but count as three.
    QTest::newRow("1, 171, 32") << QByteArray("\x01\xAB\x20", 3) << QString("01 AB 20 ");
    QTest::newRow("single byte counts one") << QByteArray(1, '\x0A') << QString("0A ");
    // The explicit length is needed: without it the array would end at the zero byte and be empty.
    QTest::newRow("0 and 255") << QByteArray("\x00\xFF", 2) << QString("00 FF ");
}

void TestReceiveHandlers::shouldShowBytesInHexAndCountEachByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    Receiving r;
    QVERIFY(r.pty.isValid());
    // Chosen before the port opens, so even the first byte is shown in hex.
    r.form().option1()->click();
    QCOMPARE(r.terminal->comm().inputMode(), int(Comm1::InputModeBinary));
    QVERIFY(r.open());
    QVERIFY(r.pty.write(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), shown, kWaitMs);
    // Compared without a wait, so the counter must already be right when the text appears.
    QCOMPARE(r.received(), bytes.size());
}

void TestReceiveHandlers::shouldShowTextAndCountCharacters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("count");

    QTest::newRow("five characters") << QByteArray("hello") << QString("hello") << 5;
    // Nine bytes but eight characters: four for 23.5, one for the two-byte degree sign, then C, CR
    // and LF. The literal is split because the C would otherwise be read as another digit of the
    // hex escape.
    QTest::newRow("ASCII, then beyond it") << QByteArray("23.5\xC2\xB0"
                                                         "C\r\n")
                                           << u"23.5°C\r\n"_qs << 8;
    QTest::newRow("CJK counts characters, not bytes") << QByteArray("中文") << u"中文"_qs << 2;
    // Four bytes and two UTF-16 units, yet one character, so the expected count cannot be taken
    // from the size of the QString.
    QTest::newRow("emoji is one character") << QByteArray("\xF0\x9F\x98\x80") << u"😀"_qs << 1;
    QTest::newRow("control characters kept")
        << QByteArray("a\x01\r\n") << QString("a\x01\r\n") << 4;
    // A byte that can never begin a character shows at once, and counts.
    QTest::newRow("impossible lead byte") << QByteArray("ab\xF5") << u"ab\uFFFD"_qs << 3;
    // These bytes would encode U+D800, which UTF-8 does not allow. Each of the three becomes a
    // replacement character of its own and counts.
    QTest::newRow("surrogate in UTF-8")
        << QByteArray("\xED\xA0\x80") << u"\uFFFD\uFFFD\uFFFD"_qs << 3;
}

void TestReceiveHandlers::shouldShowTextAndCountCharacters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(int, count);
    Receiving r;
    QVERIFY(r.open());
    // Both spies are connected before the write so that they miss nothing. The system may deliver
    // the bytes in more than one read, so the two tallies are compared with each other and not
    // with one.
    QSignalSpy notified(&r.comm(), &Comm1::onComm);
    QSignalSpy changed(&r.box(), &ReceiveBox::textChanged);
    QVERIFY(r.pty.write(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), shown, kWaitMs);
    QCOMPARE(r.received(), count);
    // One read, one append: the ASCII run and the decoded rest change the box once.
    QVERIFY2(changed.size() <= notified.size(),
             qPrintable(QStringLiteral("%1 changes for %2 notifications")
                            .arg(changed.size())
                            .arg(notified.size())));
}

void TestReceiveHandlers::shouldApplyModeSwitchOnlyToLaterData()
{
    Receiving r;
    QVERIFY(r.open());
    QVERIFY(r.pty.write("AB"));
    // The wait makes sure the first two bytes were read in text mode; a click too early would turn
    // them into hex.
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), QStringLiteral("AB"), kWaitMs);
    r.form().option1()->click();
    QCOMPARE(r.box().text(), QStringLiteral("AB"));
    QVERIFY(r.pty.write("AB"));
    // The same two letters now arrive as their codes 41 and 42, while the text already in the box
    // stays as it was.
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), QStringLiteral("AB41 42 "), kWaitMs);
    r.form().option2()->click();
    QCOMPARE(r.box().text(), QStringLiteral("AB41 42 "));
    QVERIFY(r.pty.write("C"));
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), QStringLiteral("AB41 42 C"), kWaitMs);
    // Two characters, two hex bytes and one more character make five, though the box holds nine
    // characters.
    QCOMPARE(r.received(), 5);
}

void TestReceiveHandlers::shouldJoinUtf8SplitAcrossReads()
{
    Receiving r;
    QVERIFY(r.open());
    const QByteArray character("中"); // E4 B8 AD
    QSignalSpy notified(&r.comm(), &Comm1::onComm);
    QVERIFY(notified.isValid());
    // Sends E4 B8 and keeps back AD, which leaves the character one byte short.
    QVERIFY(r.pty.write(character.left(2)));
    // The receive handler, connected first, has read the first two bytes on their own.
    QVERIFY(notified.wait(kWaitMs));
    QCOMPARE(r.comm().commEvent(), Comm1::kEventReceive);
    // The unfinished character is held back: it neither shows as a replacement character nor
    // counts until its last byte arrives.
    QCOMPARE(r.box().text(), QString());
    QCOMPARE(r.received(), 0);
    QVERIFY(r.pty.write(character.mid(2)));
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), u"中"_qs, kWaitMs);
    QCOMPARE(r.received(), 1);
}

void TestReceiveHandlers::shouldStampEachReadWithTheClock()
{
    // Built from local date and time, so the expected stamps read the same in whatever time zone
    // the test runs.
    const qint64 t0 = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)).toMSecsSinceEpoch();
    QDateTime now = QDateTime::fromMSecsSinceEpoch(t0);
    // The clock reads now by reference, so changing the variable moves the program's time. It is
    // declared before r and therefore outlives it.
    Receiving r([&now] { return now; });
    QVERIFY(r.open());
    QVERIFY(r.pty.write("first\r\nsec"));
    // Seven characters of the first line and three of the second. Both must be in before the clock
    // moves on, or they would take the later time.
    QTRY_COMPARE_WITH_TIMEOUT(r.box().length(), 10, kWaitMs);
    // The rest of the second line is read at 05:06:08.589. That time must not show up, because the
    // line had already begun.
    now = now.addMSecs(1500);
    QVERIFY(r.pty.write("ond\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(r.box().length(), 15, kWaitMs);

    // Stamps are switched on only after everything has arrived, so the times must have been kept
    // while they were hidden.
    r.box().setStampsShown(true);
    r.box().selectAll();
    // Emptied first so that text left from an earlier copy cannot make the comparison pass.
    QGuiApplication::clipboard()->clear();
    r.box().copy();
    // A line takes the time its first byte was read, and the counter never counts a stamp.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             u"[05:06:07.089] first\r\n[05:06:07.089] second\r\n"_qs);
    QCOMPARE(r.received(), 15);
}

void TestReceiveHandlers::shouldJoinCrLfSplitAcrossReads()
{
    Receiving r;
    QVERIFY(r.open());
    QVERIFY(r.pty.write("abc\r"));
    // Waiting for the lone CR to show makes sure that the LF comes in a separate read.
    QTRY_COMPARE_WITH_TIMEOUT(r.box().length(), 4, kWaitMs);
    QCOMPARE(r.box().rowCount(), 2); // a lone CR so far: a line break
    QVERIFY(r.pty.write("\ndef"));
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), QStringLiteral("abc\r\ndef"), kWaitMs);
    // Still two rows: an LF taken as a second break would give three and leave row 1 empty.
    QCOMPARE(r.box().rowCount(), 2);
    QCOMPARE(r.box().shownRowText(1), QStringLiteral("def"));
}

void TestReceiveHandlers::shouldClearBoxAndLeaveCounter()
{
    Receiving r;
    QVERIFY(r.open());
    QVERIFY(r.pty.write("hello"));
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), QStringLiteral("hello"), kWaitMs);
    r.form().command3()->click();
    QCOMPARE(r.box().text(), QString());
    // The caret stood at 5 after following the text, so it has to be put back along with the
    // contents.
    QCOMPARE(r.box().caretPosition(), 0);
    QCOMPARE(r.received(), 5);
}

void TestReceiveHandlers::shouldDropUnfinishedCharacterOnClear()
{
    Receiving r;
    QVERIFY(r.open());
    // C3 starts a two-byte character, so it is held while abc shows.
    QVERIFY(r.pty.write("abc\xC3"));
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), QStringLiteral("abc"), kWaitMs);
    QTest::qWait(100); // the held byte has surely been read
    r.form().command3()->click();
    QVERIFY(r.pty.write("X"));
    // Three letters and the X make four. Had the held byte outlived the clear, the X could not
    // complete it, and a replacement character would show and count as well.
    QTRY_COMPARE_WITH_TIMEOUT(r.received(), 4, kWaitMs);
    QCOMPARE(r.box().text(), QStringLiteral("X"));
}

void TestReceiveHandlers::shouldKeepByteOrderMarkAtStartOfRead()
{
    Receiving r;
    QVERIFY(r.open());
    QVERIFY(r.pty.write("A"));
    // Waiting for the A puts the mark at the very start of the next read, where a decoder that
    // begins anew would swallow it as a signature.
    QTRY_COMPARE_WITH_TIMEOUT(r.box().text(), QStringLiteral("A"), kWaitMs);
    // The literal is split so that the B is not taken as a further hex digit. The three bytes are
    // U+FEFF, which counts as one character.
    QVERIFY(r.pty.write("\xEF\xBB\xBF"
                        "B"));
    QTRY_COMPARE_WITH_TIMEOUT(r.received(), 3, kWaitMs);
    QCOMPARE(r.box().text(), u"A\uFEFFB"_qs);
}

void TestReceiveHandlers::shouldFollowEndWithoutTakingFocus_data()
{
    QTest::addColumn<QString>("focused");

    // The values are object names, which the test passes to findChild().
    QTest::newRow("send box keeps it") << QString("Text2");
    QTest::newRow("receive box keeps it") << QString("Text1");
}

void TestReceiveHandlers::shouldFollowEndWithoutTakingFocus()
{
    QFETCH(QString, focused);
    Receiving r;
    r.terminal->show();
    QVERIFY(QTest::qWaitForWindowActive(&r.form()));
    QWidget *target = r.form().findChild<QWidget *>(focused);
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QVERIFY(r.open());

    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += "reading " + QByteArray::number(i) + "\r\n";
    QVERIFY(r.pty.write(lines));
    // All lines are ASCII, so the box must hold exactly as many characters as bytes were written.
    QTRY_COMPARE_WITH_TIMEOUT(r.box().length(), lines.size(), kWaitMs);
    QCOMPARE(r.box().caretPosition(), r.box().length());
    QCOMPARE(r.box().firstVisibleRow() + r.box().visibleRowCount(), r.box().rowCount());
    const QScrollBar *bar = r.box().verticalScrollBar();
    // The scroll bar may catch up later than the rows, so it gets a wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), int(r.box().firstVisibleRow()), kWaitMs);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY2(target->hasFocus(), "the focus moved while data arrived");
    QCOMPARE(QApplication::focusWidget(), target);
}

void TestReceiveHandlers::shouldKeepReadingWhileDataArrives_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("clicks"); // the user clicks into the box, which takes the focus

    QTest::newRow("Ctrl+A") << QString("Ctrl+A") << false;
    QTest::newRow("selection dragged with the mouse") << QString("drag") << true;
    QTest::newRow("scroll bar moved up") << QString("scroll bar") << false;
    QTest::newRow("wheel turned up") << QString("wheel") << false;
    QTest::newRow("Ctrl+Home") << QString("Ctrl+Home") << false;
    QTest::newRow("Page Up") << QString("PgUp") << false;
}

void TestReceiveHandlers::shouldKeepReadingWhileDataArrives()
{
    QFETCH(QString, how);
    QFETCH(bool, clicks);
    Receiving r;
    QVERIFY(r.startTalking());
    ReceiveBox &box = r.box();
    QScrollBar *bar = box.verticalScrollBar();
    // The bar has to reach its final range first, because the scroll bar row works out its target
    // from maximum().
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), kWaitMs);

    if (how == "Ctrl+A") {
        // QTest::keyClick() delivers the key to the box directly, so the focus stays in the send
        // box, as the last check expects.
        QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    } else if (how == "drag") {
        // The last row is the empty one after the final line break. With 301 rows the drag goes
        // from row 297 to row 299, all in view since the box is at the end.
        const qint64 last = box.rowCount() - 1;
        QTest::mousePress(box.viewport(), Qt::LeftButton, {}, r.pointInRow(last - 3));
        QTest::mouseMove(box.viewport(), r.pointInRow(last - 1));
        QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, r.pointInRow(last - 1));
    } else if (how == "scroll bar") {
        bar->setValue(bar->maximum() / 2);
    } else if (how == "wheel") {
        r.wheelUp();
    } else if (how == "Ctrl+Home") {
        QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
    } else if (how == "PgUp") {
        QTest::keyClick(&box, Qt::Key_PageUp);
    }
    QVERIFY(box.isReading());
    // What the gesture left behind is noted down here, and none of it but the row count may change
    // when more arrives.
    const qsizetype caret = box.caretPosition();
    const qsizetype from = box.selectionStart();
    const qsizetype to = box.selectionEnd();
    const QString selected = box.selectedText();
    const qint64 top = box.firstVisibleRow();
    const qint64 rows = box.rowCount();

    QVERIFY(r.feed(300, 100));
    QCOMPARE(box.caretPosition(), caret);
    QCOMPARE(box.selectionStart(), from);
    QCOMPARE(box.selectionEnd(), to);
    QCOMPARE(box.firstVisibleRow(), top);
    // Proves that the new lines were added at once and not held back until the user stops reading.
    QVERIFY(box.rowCount() > rows);
    // The scroll bar shows that there is more, and where the view still is.
    QTRY_COMPARE_WITH_TIMEOUT(qint64(bar->maximum()), box.rowCount() - box.visibleRowCount(),
                              kWaitMs);
    QCOMPARE(qint64(bar->value()), top);
    // Gestures that only scroll leave no selection, so there is nothing to copy for them.
    if (to > from) {
        box.copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), selected);
        QCOMPARE(selected, box.text().mid(from, to - from));
    }
    if (!clicks)
        QVERIFY2(r.form().text2()->hasFocus(), "the focus moved while the user was reading");
}

void TestReceiveHandlers::shouldResumeFollowingAtEnd_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("scroll bar back at the end") << QString("scroll bar");
    QTest::newRow("wheel back to the end") << QString("wheel");
    QTest::newRow("Ctrl+End") << QString("Ctrl+End");
    QTest::newRow("清接收区") << QString("clear");
    QTest::newRow("click that leaves no selection") << QString("click");
    QTest::newRow("the new-data badge") << QString("badge");
}

void TestReceiveHandlers::shouldResumeFollowingAtEnd()
{
    QFETCH(QString, how);
    Receiving r;
    QVERIFY(r.startTalking());
    ReceiveBox &box = r.box();
    QScrollBar *bar = box.verticalScrollBar();

    if (how == "click") {
        // A selection at the end, then a click that drops it, before more arrives.
        const qint64 last = box.rowCount() - 2;
        // Fifteen characters close to the end: with 3790 in the box, from 3770 to 3785. A
        // selection alone is enough to count as reading, even with the last row in view.
        box.setSelection(box.length() - 20, box.length() - 5);
        QVERIFY(box.isReading());
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, r.pointInRow(last));
        QVERIFY(!box.hasSelection());
    } else {
        QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
        QVERIFY(r.feed(300, 50));
        QVERIFY(box.isReading());
        // Without this wait maximum() could still be the old end, and moving the bar there would
        // stop short of the new lines.
        QTRY_COMPARE_WITH_TIMEOUT(qint64(bar->maximum()), box.rowCount() - box.visibleRowCount(),
                                  kWaitMs);
        if (how == "scroll bar") {
            bar->setValue(bar->maximum());
        } else if (how == "wheel") {
            // One row short of the end must still count as reading, so it is the wheel that ends
            // it.
            bar->setValue(bar->maximum() - 1);
            QVERIFY(box.isReading());
            // Turned down, past the end.
            const QPointF at(box.viewport()->rect().center());
            // Three notches down from one row above the end: the surplus must be cut off at the
            // last row.
            QWheelEvent wheel(at, box.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -360),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box.viewport(), &wheel);
        } else if (how == "Ctrl+End") {
            QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
        } else if (how == "clear") {
            r.form().command3()->click();
        } else if (how == "badge") {
            // The badge may appear a little after the data, and it has to be visible before it can
            // be clicked.
            QTRY_VERIFY_WITH_TIMEOUT(r.badge().isVisible(), kWaitMs);
            QTest::mouseClick(&r.badge(), Qt::LeftButton);
        }
    }
    // No wait here: the gesture itself must have ended the reading before more data comes.
    QVERIFY(!box.isReading());
    // The gap in the line numbers does no harm, as feed() only compares lengths. It starts from
    // the current length, so it also works after the box was cleared.
    QVERIFY(r.feed(400, 100));
    QCOMPARE(box.caretPosition(), box.length());
    QVERIFY(!box.hasSelection());
    QVERIFY(r.viewAtEnd());
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!r.badge().isVisible(), kWaitMs);
    // A click anywhere in the box, the badge included, gives it the focus as usual.
    if (how != "click" && how != "badge")
        QVERIFY2(r.form().text2()->hasFocus(), "the focus moved");
}

void TestReceiveHandlers::shouldShowNewDataBadgeOnlyWhileReading()
{
    Receiving r;
    QVERIFY(r.startTalking());
    ReceiveBox &box = r.box();
    QToolButton &badge = r.badge();
    QCOMPARE(badge.text(), QStringLiteral("↓ 新数据"));
    QVERIFY(!badge.isVisible()); // following: nothing is unseen

    QTest::keyClick(&box, Qt::Key_PageUp);
    QVERIFY(box.isReading());
    // That something does not appear cannot be waited for, so this leaves time for a badge that is
    // late to show up wrongly.
    QTest::qWait(100);
    QVERIFY2(!badge.isVisible(), "reading, but nothing new has come yet");

    QVERIFY(r.feed(300, 20));
    QTRY_VERIFY_WITH_TIMEOUT(badge.isVisible(), kWaitMs);
    QVERIFY2(r.form().text2()->hasFocus(), "the focus moved while the user was reading");
    // At the lower right of the text, clear of the scroll bar.
    const QRect area = box.viewport()->rect();
    // A widget's geometry is relative to its parent, so the badge has to be placed in the
    // viewport's coordinates for these checks to mean anything.
    QVERIFY(area.contains(badge.geometry()));
    QVERIFY(badge.geometry().right() > area.width() * 3 / 4);
    QVERIFY(badge.geometry().bottom() > area.height() * 3 / 4);

    // Taken after the feed and before the click, to show that the badge really moves the view
    // down.
    const qint64 top = box.firstVisibleRow();
    QTest::mouseClick(&badge, Qt::LeftButton);
    QVERIFY(box.firstVisibleRow() > top);
    QVERIFY(r.viewAtEnd());
    QCOMPARE(box.caretPosition(), box.length());
    QTRY_VERIFY_WITH_TIMEOUT(!badge.isVisible(), kWaitMs);
}

void TestReceiveHandlers::shouldLoseNoByteInHexFlood()
{
    constexpr int kFloodBytes = 6 * 1024 * 1024;
    Receiving r;
    r.form().option1()->click();
    QVERIFY(r.open());
    QByteArray flood(kFloodBytes, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(2024);
    for (char &b : flood)
        b = char(random.bounded(256));

    // Set by the writer thread and read only after the block below, whose end joins that thread.
    // Reading it earlier would be a data race.
    bool written = false;
    {
        // The board writes from its own thread while the window reads on this one.
        Feeder feeder{std::thread([&] { written = r.pty.write(flood); })};
        // Waiting here keeps the event loop running, which drains the pty so that the writer can
        // go on. At three characters a byte the box must reach 18874368.
        QTRY_COMPARE_WITH_TIMEOUT(r.box().length(), qsizetype(kFloodBytes) * kHexUnitsPerByte,
                                  120000);
    }
    QVERIFY(written);
    QCOMPARE(r.received(), kFloodBytes);
    // The counter's repaints were held back during the flood, and only for a frame.
    QTRY_VERIFY_WITH_TIMEOUT(r.form().label10()->updatesEnabled(), kWaitMs);
    // The length alone would miss bytes that were changed or swapped, so the whole text is
    // compared with a fresh rendering of what was sent.
    QVERIFY2(r.box().text() == renderHex(flood), "the box differs from the bytes sent");
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp; without
// it the meta-object code would be missing at link time.
QTEST_MAIN(TestReceiveHandlers)
#include "tst_receivehandlers.moc"
