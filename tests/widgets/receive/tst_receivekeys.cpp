/*
 * Known text goes into a shown box, key events are sent to it, and the caret and selection are
 * compared with offsets into that text. State carries over from one key press to the next within a
 * test, so the order of the presses matters.
 */
#include "receiveboxfixture.h"

#include <QTest>

using namespace ostrel;

// The keys that move the receive box's caret and select.
class TestReceiveKeys : public QObject
{
    Q_OBJECT
private slots:
    void shouldSelectAllWithKeys();
    void shouldExtendSelectionWithShiftKeys();
    void shouldMoveCaretByRowsAndPages();
};

void TestReceiveKeys::shouldSelectAllWithKeys()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(lines(50));
    QTest::keySequence(&box, QKeySequence::SelectAll);
    QCOMPARE(box.selectionStart(), 0);
    QCOMPARE(box.selectionEnd(), box.length());
    QCOMPARE(box.selectedText(), lines(50));
}

void TestReceiveKeys::shouldExtendSelectionWithShiftKeys()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(QStringLiteral("hello world\r\nsecond"));
    box.setCaretPosition(0);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&box, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hel"));
    QTest::keyClick(&box, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hello world"));
    // Across the line end, the CR LF pair is one step.
    QTest::keyClick(&box, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hello world\r\n"));
    // Without Shift, Left drops the selection and lands on its start, 0, not one step back from
    // its end at 13.
    QTest::keyClick(&box, Qt::Key_Left);
    QVERIFY(!box.hasSelection());
    QCOMPARE(box.caretPosition(), 0);
    // Shift+Down from column 0 reaches offset 13, the start of the second row; End extends to 19
    // and Home draws back to 13, with the anchor still at 0.
    QTest::keyClick(&box, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&box, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hello world\r\nsecond"));
    QTest::keyClick(&box, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(box.selectedText(), QStringLiteral("hello world\r\n"));
}

void TestReceiveKeys::shouldMoveCaretByRowsAndPages()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    box.appendText(lines(200));
    box.setCaretPosition(0);
    const int page = box.visibleRowCount();
    // With a page of one row, PageDown and Down would be the same move.
    QVERIFY(page > 2);
    QTest::keyClick(&box, Qt::Key_PageDown);
    QCOMPARE(box.caretPosition(), box.text().indexOf(QStringLiteral("line %1\r").arg(page)));
    QCOMPARE(box.firstVisibleRow(), page);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.caretPosition(), box.text().indexOf(QStringLiteral("line %1\r").arg(page + 1)));
    QTest::keyClick(&box, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(box.selectionEnd(), box.text().indexOf(QStringLiteral("line %1\r").arg(page + 1)));
    QCOMPARE(box.caretPosition(), box.text().indexOf(QStringLiteral("line 1\r")));
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(box.caretPosition(), box.length());
    QCOMPARE(box.firstVisibleRow(), box.rowCount() - page);
    QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(box.caretPosition(), 0);
    QCOMPARE(box.firstVisibleRow(), 0);
}

QTEST_MAIN(TestReceiveKeys)
#include "tst_receivekeys.moc"
