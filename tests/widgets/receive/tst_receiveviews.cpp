/*
 * Exercises two receive boxes that share one history, where a box built from another box shows the
 * same text but lays out its own rows. Each test changes the text, size or selection through one
 * box and then reads both. Text must agree everywhere, while rows, scroll position and selection
 * belong to the single box. The last test destroys the first box and goes on with the second.
 */
#include "receiveboxfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace ostrel;

namespace {

// A second, wider box over the history of the box the window shows.
struct TwoBoxes
{
    ShownBox primary;
    // Built from the first box, so it must stay declared after it: members are constructed in this
    // order and destroyed in reverse.
    ReceiveBox second{primary.box};

    TwoBoxes()
    {
        second.resize(900, 500);
        second.show();
    }
};

QStringList shownRows(const ReceiveBox &box)
{
    QStringList rows;
    for (qint64 row = 0; row < box.rowCount(); ++row)
        rows << box.shownRowText(row);
    return rows;
}

} // namespace

class TestReceiveViews : public QObject
{
    Q_OBJECT
private slots:
    void shouldShowEveryChangeInBothBoxes_data();
    void shouldShowEveryChangeInBothBoxes();
    void shouldKeepEachBoxsTopRowAndSelection();
    void shouldChangeOnlyTheResizedBoxsRows();
    void shouldLayOutTheHistoryABoxIsAttachedTo();
    void shouldKeepTheHistoryWhenTheMainBoxGoes();
};

void TestReceiveViews::shouldShowEveryChangeInBothBoxes_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("fromSecond");
    // Each change gives two rows, one per box it is made in, so both directions of the sharing are
    // covered.
    for (const char *change : {"append", "drop", "clear"}) {
        QTest::newRow((QByteArray(change) + " in the main box").constData())
            << QString::fromLatin1(change) << false;
        QTest::newRow((QByteArray(change) + " in the second box").constData())
            << QString::fromLatin1(change) << true;
    }
}

void TestReceiveViews::shouldShowEveryChangeInBothBoxes()
{
    QFETCH(QString, change);
    QFETCH(bool, fromSecond);
    QTemporaryDir directory;
    QFile blocker(directory.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TwoBoxes boxes;
    ReceiveBox &from = fromSecond ? boxes.second : boxes.primary.box;
    ReceiveBox &other = fromSecond ? boxes.primary.box : boxes.second;
    from.appendText(lines(100));
    // The spy starts after the first 100 lines, so what it counts belongs to the change under test
    // and not to the setup.
    QSignalSpy otherChanged(&other, &ReceiveBox::textChanged);
    if (change == QLatin1String("append")) {
        from.appendText(QStringLiteral("尾巴\n"));
    } else if (change == QLatin1String("drop")) {
        from.setMemoryBudget(kSmallBudget); // the history's, whichever box sets it
        // "file" is a plain file, so no directory can be made beneath it and spilling to disk has
        // nowhere to go. With the small budget, the oldest text has to be dropped instead.
        from.setSpillDirectory(directory.filePath(QStringLiteral("file/cache")));
        // Stops as soon as the other box's text begins with the notice of dropped text. The bound
        // of 400 rounds, 80,000 lines at most, ends the loop if that never happens.
        for (int i = 0; i < 400 && !other.text().startsWith(u"[已丢弃较早的"_qs); ++i)
            from.appendText(lines(200));
        QVERIFY(other.shownRowText(0).startsWith(u"[已丢弃较早的"_qs));
    } else {
        from.clear();
    }
    QVERIFY(otherChanged.count() > 0);
    QCOMPARE(other.text(), from.text());
    // This box gets the whole text in one go, so equal rows show that laying out step by step ends
    // in the same place as laying out at once.
    ShownBox fresh;
    fresh.box.setText(boxes.primary.box.text());
    QCOMPARE(shownRows(boxes.primary.box), shownRows(fresh.box));
    // The second box is wider: as long rows as fit it.
    QVERIFY(boxes.second.rowCount() <= boxes.primary.box.rowCount());
}

void TestReceiveViews::shouldKeepEachBoxsTopRowAndSelection()
{
    TwoBoxes boxes;
    ReceiveBox &primary = boxes.primary.box;
    primary.appendText(lines(300));
    boxes.second.setSelection(10, 20);
    boxes.second.setCaretPosition(5); // scrolls it to the start
    // Selects again, because this range, and not the earlier 10 to 20, is what must survive the
    // append. It runs from 5 up to 15, hence the ten characters of mid(5, 10) below.
    boxes.second.setSelection(5, 15);
    primary.appendText(lines(50));
    QCOMPARE(boxes.second.firstVisibleRow(), qint64(0));
    QCOMPARE(boxes.second.selectedText(), primary.text().mid(5, 10));
    QVERIFY(!primary.hasSelection());
    QVERIFY(!primary.isReading());
    QTRY_VERIFY(boxes.second.newDataBadge()->isVisible());
    QVERIFY(!primary.newDataBadge()->isVisible());
}

void TestReceiveViews::shouldChangeOnlyTheResizedBoxsRows()
{
    TwoBoxes boxes;
    ReceiveBox &primary = boxes.primary.box;
    // One line of 3000 equal letters has no place to break but the edge of the box, so its row
    // count follows directly from the width.
    primary.appendText(QString(3000, QLatin1Char('x')) + QStringLiteral("\n"));
    const QStringList before = shownRows(primary);
    const qint64 secondRows = boxes.second.rowCount();
    // From 900 to 300 wide, the same line needs more rows in this box; the other box's rows were
    // saved above for comparison.
    boxes.second.resize(300, 500);
    QTRY_VERIFY(boxes.second.rowCount() > secondRows);
    QCOMPARE(shownRows(primary), before);
}

void TestReceiveViews::shouldLayOutTheHistoryABoxIsAttachedTo()
{
    ShownBox primary;
    primary.box.appendText(lines(500));
    ReceiveBox second(primary.box);
    second.resize(primary.box.size());
    second.show();
    QTRY_COMPARE(shownRows(second), shownRows(primary.box));
    QVERIFY(!second.isReading()); // it opens at the end, where the history goes on
    QCOMPARE(second.firstVisibleRow(), second.rowCount() - second.visibleRowCount());
    // Only its rows' index is its own.
    QVERIFY(second.memoryUsage() - primary.box.memoryUsage() < primary.box.length() / 4);
}

void TestReceiveViews::shouldKeepTheHistoryWhenTheMainBoxGoes()
{
    auto primary = std::make_unique<ReceiveBox>();
    primary->appendText(lines(20));
    ReceiveBox second(*primary);
    // Destroys the box the second one was built from. The history must outlive it, for the second
    // box still reads and appends below.
    primary.reset();
    second.appendText(QStringLiteral("尾巴"));
    QCOMPARE(second.text(), lines(20) + QStringLiteral("尾巴"));
}

QTEST_MAIN(TestReceiveViews)
#include "tst_receiveviews.moc"
