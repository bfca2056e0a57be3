/*
 * Checks how a cursor over wrapped text moves, selects words and keeps its place when content
 * before it is replaced. A fixture lays the text out in rows of ten cells, and the cursor works on
 * that view's store and rows by UTF-16 offsets. The moves come from a table, where each entry
 * gives a starting selection, a list of moves, and the anchor, caret and drawn row they must end
 * with.
 */
#include "celladvance.h"
#include "core/view/glyphs.h"
#include "core/view/receivecursor.h"
#include "core/view/receiveview.h"

#include <QTest>

using namespace ostrel;
using namespace celladvance;

using Move = ReceiveCursor::Move;
Q_DECLARE_METATYPE(ReceiveCursor::Move)
Q_DECLARE_METATYPE(QList<ReceiveCursor::Move>)

namespace {

constexpr int kWidthCells = 10;
// Both the page the view is read with and the distance of the page moves, so the page entries in
// the table are computed from it.
constexpr int kPage = 3;

// The history and its rows at a width of ten cells, with a cursor over them.
struct Fixture
{
    ReceiveView view;
    // Built from the view's store and layout, so it must stay declared after the view: members are
    // initialised in the order of their declaration.
    ReceiveCursor cursor{view.store(), view.layout()};

    explicit Fixture(const QString &text)
    {
        // The measure and the width are set before the text arrives, so that the text is laid out
        // with both.
        view.advances().setMeasure(cellAdvance);
        view.layout().setWidth(qint64(kWidthCells) * kCell);
        (void)view.appendText(text, ReceiveView::Reading{kPage});
    }
};

// Up to ten lines, each takes 7 units, five for "row 0" and two for CR LF. So lines(3).size() is
// 21, which is also the offset where row 3 starts.
QString lines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("row %1\r\n").arg(i);
    return text;
}

} // namespace

class TestReceiveCursor : public QObject
{
    Q_OBJECT
private slots:
    void shouldMove_data();
    void shouldMove();
    void shouldSelectTheWordAroundAPosition();
    void shouldFollowContentThatGaveWay();
};

void TestReceiveCursor::shouldMove_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<qint64>("caret");
    QTest::addColumn<QList<Move>>("moves");
    QTest::addColumn<bool>("select");
    QTest::addColumn<qint64>("wantAnchor");
    QTest::addColumn<qint64>("wantCaret");
    QTest::addColumn<qint64>("wantRow"); // the row the caret is drawn on

    const QString pair = QString::fromUcs4(U"a\U0001F600b");
    const QString wrapped(25, QLatin1Char('a')); // rows of 10, 10 and 5
    // QTest checks each value against its column's exact type, so the offsets need the LL suffix
    // to match qint64.
    QTest::newRow("next char steps over CR LF at once")
        << QStringLiteral("ab\r\ncd") << 2LL << 2LL << QList<Move>{Move::NextChar} << false << 4LL
        << 4LL << 1LL;
    QTest::newRow("previous char steps back over CR LF at once")
        << QStringLiteral("ab\r\ncd") << 4LL << 4LL << QList<Move>{Move::PreviousChar} << false
        << 2LL << 2LL << 0LL;
    QTest::newRow("next char steps over a surrogate pair")
        << pair << 1LL << 1LL << QList<Move>{Move::NextChar} << true << 1LL << 3LL << 0LL;
    QTest::newRow("previous char steps back over a surrogate pair")
        << pair << 3LL << 3LL << QList<Move>{Move::PreviousChar} << true << 3LL << 1LL << 0LL;
    QTest::newRow("next char without shift leaves a selection at its end")
        << QStringLiteral("hello") << 4LL << 1LL << QList<Move>{Move::NextChar} << false << 4LL
        << 4LL << 0LL;
    QTest::newRow("previous char without shift leaves a selection at its start")
        << QStringLiteral("hello") << 1LL << 4LL << QList<Move>{Move::PreviousChar} << false << 1LL
        << 1LL << 0LL;
    // Column 5 lies past the end of "ab", yet the caret ends at 10 + 5 = 15 on the third row. A
    // column taken anew from the shorter row would give 12.
    QTest::newRow("rows down keep the column across a shorter row")
        << QStringLiteral("abcdef\nab\nabcdef") << 5LL << 5LL
        << QList<Move>{Move::NextRow, Move::NextRow} << false << 15LL << 15LL << 2LL;
    QTest::newRow("a row up from the first goes to the start")
        << QStringLiteral("abc\ndef") << 2LL << 2LL << QList<Move>{Move::PreviousRow} << true << 2LL
        << 0LL << 0LL;
    QTest::newRow("a row down from the last goes to the end")
        << QStringLiteral("abc\ndef") << 5LL << 5LL << QList<Move>{Move::NextRow} << false << 7LL
        << 7LL << 1LL;
    QTest::newRow("a page down moves the rows in view")
        << lines(10) << 0LL << 0LL << QList<Move>{Move::NextPage} << false
        << qint64(lines(kPage).size()) << qint64(lines(kPage).size()) << qint64(kPage);
    // From 35 + 2 = 37 on row 5, a page of three rows leads up to row 2, at 14 + 2 = 16. The
    // anchor stays at 37 because the move selects.
    QTest::newRow("a page up selects back to the row a page above")
        << lines(10) << qint64(lines(5).size() + 2) << qint64(lines(5).size() + 2)
        << QList<Move>{Move::PreviousPage} << true << qint64(lines(5).size() + 2)
        << qint64(lines(5 - kPage).size() + 2) << qint64(5 - kPage);
    // Offset 10 is both the end of row 0 and the start of row 1, so only the wanted row tells the
    // two places apart.
    QTest::newRow("the end of a wrapped row stays on that row")
        << wrapped << 3LL << 3LL << QList<Move>{Move::RowEnd} << false << 10LL << 10LL << 0LL;
    // RowEnd goes from 13 to 20, still on row 1, so RowStart leads back to 10. Were 20 taken for
    // the start of row 2, the caret would stay there.
    QTest::newRow("the start of the row from the end of a wrapped one")
        << wrapped << 13LL << 13LL << QList<Move>{Move::RowEnd, Move::RowStart} << true << 13LL
        << 10LL << 1LL;
    QTest::newRow("a row down from the end of a wrapped row ends the next one")
        << wrapped << 0LL << 0LL << QList<Move>{Move::RowEnd, Move::NextRow} << false << 20LL
        << 20LL << 1LL;
    QTest::newRow("the end of a line stops before its break")
        << QStringLiteral("abc\r\ndef") << 1LL << 1LL << QList<Move>{Move::RowEnd} << false << 3LL
        << 3LL << 0LL;
    QTest::newRow("the document's ends")
        << lines(10) << 7LL << 7LL << QList<Move>{Move::DocumentEnd, Move::DocumentStart} << true
        << 7LL << 0LL << 0LL;
}

// One cursor makes all the moves of an entry, so what it must remember between them, such as the
// column or the row of a wrapped end, is tested too.
void TestReceiveCursor::shouldMove()
{
    QFETCH(QString, text);
    QFETCH(qint64, anchor);
    QFETCH(qint64, caret);
    QFETCH(QList<Move>, moves);
    QFETCH(bool, select);
    QFETCH(qint64, wantAnchor);
    QFETCH(qint64, wantCaret);
    QFETCH(qint64, wantRow);

    Fixture f(text);
    f.cursor.setSelection(anchor, caret);
    for (const Move move : moves)
        f.cursor.move(move, select, kPage);
    QCOMPARE(f.cursor.anchor(), wantAnchor);
    QCOMPARE(f.cursor.caret(), wantCaret);
    QCOMPARE(f.cursor.caretRow(), wantRow);
}

void TestReceiveCursor::shouldSelectTheWordAroundAPosition()
{
    // "two" covers offsets 4 to 7, the CR LF takes 7 and 8, and "three" runs from 9 to 14.
    Fixture f(QStringLiteral("one two\r\nthree"));
    QVERIFY(f.cursor.selectWordAt(5));
    QCOMPARE(f.cursor.selectionStart(), 4);
    QCOMPARE(f.cursor.selectionEnd(), 7);
    // Within its row: the line break ends the word before it.
    QVERIFY(f.cursor.selectWordAt(10));
    QCOMPARE(f.cursor.selectionStart(), 9);
    QCOMPARE(f.cursor.selectionEnd(), 14);
    // Selecting what is selected already changes nothing.
    QVERIFY(!f.cursor.selectWordAt(10));
}

void TestReceiveCursor::shouldFollowContentThatGaveWay()
{
    Fixture f(lines(10));
    f.cursor.setSelection(2, 40);
    // The change is filled in by hand and the store keeps its text, so this tests only how the
    // cursor's two ends are mapped.
    ReceiveView::Change change;
    change.replaced = true;
    // Thirty units from offset 0 give way to five: 40 moves to 40 - 30 + 5 = 15, while 2 lies
    // inside the range and goes to its start.
    change.replacement = ReceiveStore::Replacement{0, 30, 5};
    f.cursor.follow([&change](qint64 p) { return change.moved(p); });
    // An end inside what gave way goes to where it was; one after it moves with the rest.
    QCOMPARE(f.cursor.anchor(), 0);
    QCOMPARE(f.cursor.caret(), 15);
}

QTEST_GUILESS_MAIN(TestReceiveCursor)
#include "tst_receivecursor.moc"
