/*
 * Checks how RowCheckpoints, a sparse list of row starts with one entry each kEvery rows, finds
 * and renumbers rows. Each test builds a list by pushing starts in rising order, then reads it
 * back as RowPlace pairs of start and row index. The splice test replaces middle entries and
 * shifts the tail; the later ones cut the list short or reset it and check that numbering and
 * memory start over.
 */
#include "core/view/rowcheckpoints.h"

#include <QTest>

using namespace ostrel;

namespace {

constexpr qint64 kEvery = RowCheckpoints::kEvery;

// Checkpoints at the given starts, one each kEvery rows from row 0.
RowCheckpoints checkpointsAt(const std::vector<qint64> &starts)
{
    RowCheckpoints checkpoints;
    // Begins at 1 because a new RowCheckpoints already holds row 0 at 0; starts[0] is there for
    // the reader and has to be 0.
    for (size_t i = 1; i < starts.size(); ++i)
        checkpoints.push(starts[i]);
    return checkpoints;
}

} // namespace

// For QCOMPARE, found beside RowPlace.
namespace ostrel {

static bool operator==(const RowPlace &a, const RowPlace &b)
{
    return a.start == b.start && a.index == b.index;
}

// QCOMPARE prints both places through this when they differ; it takes ownership of the returned
// buffer.
static char *toString(const RowPlace &place)
{
    return QTest::toString(QStringLiteral("row %1 at %2").arg(place.index).arg(place.start));
}

} // namespace ostrel

class TestRowCheckpoints : public QObject
{
    Q_OBJECT
private slots:
    void shouldFindTheCheckpointBeforeARowOrAPosition();
    void shouldNumberTheRowsAfterASpliceByWhatItMoved();
    void shouldForgetAllAfterWhatItKeeps();
    void shouldGiveItsMemoryBackWhenReset_data();
    void shouldGiveItsMemoryBackWhenReset();
};

void TestRowCheckpoints::shouldFindTheCheckpointBeforeARowOrAPosition()
{
    const RowCheckpoints checkpoints = checkpointsAt({0, 100, 250, 400});
    QCOMPARE(checkpoints.count(), size_t(4));
    QCOMPARE(checkpoints.beforeRow(0), (RowPlace{0, 0}));
    QCOMPARE(checkpoints.beforeRow(kEvery - 1), (RowPlace{0, 0}));
    QCOMPARE(checkpoints.beforeRow(kEvery), (RowPlace{100, kEvery}));
    // Row 1000 is meant to lie past the last checkpoint, which holds only while 3 * kEvery is at
    // most 1000.
    QCOMPARE(checkpoints.beforeRow(1000), (RowPlace{400, 3 * kEvery}));
    // beforePosition gives the last checkpoint at or before a position, and the first one even for
    // -1; fromPosition gives the first at or after it, or count() when there is none.
    QCOMPARE(checkpoints.beforePosition(99), size_t(0));
    QCOMPARE(checkpoints.beforePosition(100), size_t(1));
    QCOMPARE(checkpoints.beforePosition(-1), size_t(0));
    QCOMPARE(checkpoints.fromPosition(101), size_t(2));
    QCOMPARE(checkpoints.fromPosition(401), checkpoints.count());
    QCOMPARE(checkpoints.nextIndex(), 4 * kEvery);
}

// Content before the tail was replaced: the checkpoints in between give way to fresh ones, and
// the tail keeps its rows, moved by what the replacement took.
void TestRowCheckpoints::shouldNumberTheRowsAfterASpliceByWhatItMoved()
{
    RowCheckpoints checkpoints = checkpointsAt({0, 100, 200, 300, 400});
    // Keeps one checkpoint, inserts 150, and keeps the old ones from number 3 on, moved by 10
    // positions and -5 rows: 300 becomes 310, and row 3 * kEvery becomes 3 * kEvery - 5.
    checkpoints.splice(1, {150}, 3, 10, -5);
    QCOMPARE(checkpoints.count(), size_t(4));
    QCOMPARE(checkpoints.at(0), (RowPlace{0, 0}));
    QCOMPARE(checkpoints.at(1), (RowPlace{150, kEvery}));
    QCOMPARE(checkpoints.at(2), (RowPlace{310, 3 * kEvery - 5}));
    QCOMPARE(checkpoints.last(), (RowPlace{410, 4 * kEvery - 5}));
    QCOMPARE(checkpoints.beforeRow(3 * kEvery - 6), (RowPlace{150, kEvery}));
    QCOMPARE(checkpoints.beforeRow(3 * kEvery - 5), (RowPlace{310, 3 * kEvery - 5}));
    QCOMPARE(checkpoints.beforeRow(1000), (RowPlace{410, 4 * kEvery - 5}));
    QCOMPARE(checkpoints.nextIndex(), 5 * kEvery - 5);
}

void TestRowCheckpoints::shouldForgetAllAfterWhatItKeeps()
{
    RowCheckpoints checkpoints = checkpointsAt({0, 100, 200, 300, 400});
    checkpoints.splice(1, {150}, 3, 10, -5);
    checkpoints.keep(2);
    QCOMPARE(checkpoints.count(), size_t(2));
    QCOMPARE(checkpoints.last(), (RowPlace{150, kEvery}));
    // The shift of -5 rows went with the tail, so numbering goes on in whole multiples of kEvery.
    QCOMPARE(checkpoints.nextIndex(), 2 * kEvery);

    // The first checkpoint, row 0 at 0, is always there.
    checkpoints.keep(0);
    QCOMPARE(checkpoints.count(), size_t(1));
    checkpoints.push(50);
    checkpoints.reset();
    QCOMPARE(checkpoints.count(), size_t(1));
    QCOMPARE(checkpoints.last(), (RowPlace{0, 0}));
}

void TestRowCheckpoints::shouldGiveItsMemoryBackWhenReset_data()
{
    QTest::addColumn<int>("count");
    // 4 Mi starts of eight bytes each take 32 MiB.
    QTest::newRow("a few") << 1000;
    QTest::newRow("tens of MiB, a history of gigabytes") << 4 * 1024 * 1024;
}

// The rows of an emptied box, or the few shown while a worker lays out the rest, keep nothing
// of what the former rows held.
void TestRowCheckpoints::shouldGiveItsMemoryBackWhenReset()
{
    QFETCH(int, count);
    RowCheckpoints checkpoints;
    for (int i = 1; i < count; ++i)
        checkpoints.push(qint64(i) * 100);
    QVERIFY(checkpoints.heapBytes() >= qint64(count) * qint64(sizeof(qint64)));
    checkpoints.reset();
    QCOMPARE(checkpoints.count(), size_t(1));
    QCOMPARE(checkpoints.last(), (RowPlace{0, 0}));
    QVERIFY2(checkpoints.heapBytes() < 1024, qPrintable(QString::number(checkpoints.heapBytes())));
    checkpoints.push(100);
    QCOMPARE(checkpoints.last(), (RowPlace{100, kEvery}));
}

QTEST_APPLESS_MAIN(TestRowCheckpoints)
#include "tst_rowcheckpoints.moc"
