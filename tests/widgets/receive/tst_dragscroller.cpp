/*
 * Sends synthetic mouse events to a shown receive box and checks the selection, caret and view
 * they leave. One test drags, double-clicks and shift-clicks inside the view. The other runs once
 * for each direction, holds the pointer past an edge and waits for the rows to go by. Both wait
 * for the window to be exposed before sending events.
 */
#include "receiveboxfixture.h"

#include <QTest>

using namespace ostrel;

// Selecting in the receive box with the mouse, and the drag that scrolls past the view.
class TestDragScroller : public QObject
{
    Q_OBJECT
private slots:
    void shouldSelectByMouseDrag();
    void shouldScrollWhileADragIsPastTheView_data();
    void shouldScrollWhileADragIsPastTheView();
};

void TestDragScroller::shouldSelectByMouseDrag()
{
    ShownBox shown;
    ReceiveBox &box = shown.box;
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.appendText(QStringLiteral("abcdef\r\nghijkl\r\n"));
    QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(0, 1));
    QTest::mouseMove(shown.viewport(), shown.pointOf(1, 3));
    QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(1, 3));
    // From row 0, column 1 to row 1, column 3: the line end counts as two units, and the character
    // at column 3 stays out.
    QCOMPARE(box.selectedText(), QStringLiteral("bcdef\r\nghi"));

    QTest::mouseDClick(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(1, 2));
    QCOMPARE(box.selectedText(), QStringLiteral("ghijkl"));

    // The plain click sets the anchor at column 2, and the shift-click extends from there to
    // column 4.
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(0, 2));
    QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::ShiftModifier, shown.pointOf(0, 4));
    QCOMPARE(box.selectedText(), QStringLiteral("cd"));
}

void TestDragScroller::shouldScrollWhileADragIsPastTheView_data()
{
    QTest::addColumn<bool>("down");
    QTest::newRow("below") << true;
    QTest::newRow("above") << false;
}

void TestDragScroller::shouldScrollWhileADragIsPastTheView()
{
    QFETCH(bool, down);
    ShownBox shown;
    ReceiveBox &box = shown.box;
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.appendText(lines(200));
    box.setCaretPosition(down ? 0 : box.length());
    const qint64 top = box.firstVisibleRow();
    const int row = int(top) + 2;
    QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, shown.pointOf(row, 2));
    // The press puts the caret where the drag starts; this end of the selection must stay put
    // while the other follows the scrolling.
    const qint64 anchor = box.caretPosition();
    const int y = down ? shown.viewport()->height() + 20 : -20;
    QTest::mouseMove(shown.viewport(), QPoint(shown.pointOf(row, 2).x(), y));
    // The view goes on scrolling while the pointer stays out there, and the selection with it.
    const qint64 far = down ? top + 10 : top - 10;
    // No further mouse events are sent, so ten rows can go by only if the box keeps scrolling by
    // itself.
    QTRY_VERIFY_WITH_TIMEOUT(down ? box.firstVisibleRow() >= far : box.firstVisibleRow() <= far,
                             20000);
    QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, QPoint(shown.pointOf(row, 2).x(), y));
    QVERIFY(box.hasSelection());
    QCOMPARE(down ? box.selectionStart() : box.selectionEnd(), anchor);
    // Counting line feeds gives the caret's row as long as no line wraps.
    const qint64 caretRow = box.text().left(box.caretPosition()).count(QLatin1Char('\n'));
    QVERIFY2(caretRow >= box.firstVisibleRow()
                 && caretRow < box.firstVisibleRow() + box.visibleRowCount(),
             "the caret stays in view");
    QVERIFY(box.isReading()); // a selection is held, so arrivals leave the view alone
    const qint64 held = box.firstVisibleRow();
    box.appendText(lines(5));
    QCOMPARE(box.firstVisibleRow(), held);
}

QTEST_MAIN(TestDragScroller)
#include "tst_dragscroller.moc"
