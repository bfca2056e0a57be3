/*
 * Checks that each piece of received content keeps the time of the read that brought it. The first
 * test works on ReadTimes alone: entries of offset and time are added, decoded and looked up, and
 * their size is bounded. The others go through ReceiveStore, where the times must hold across
 * block ends, through the spill file, after drops and when the file can't be read back. Those
 * tests note the store's length before each append as the read's position, which stays right only
 * while nothing is dropped or each replacement is applied to it.
 */
#include "core/history/readtimes.h"
#include "core/history/receivestore.h"
#include "storefixture.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

using namespace ostrel;
using namespace storefixture;

namespace {

// A time that holds from offset up to the next entry's offset, or to the end for the last one.
struct Entry
{
    // In units, not bytes. The drop test sets it to -1 for a read that is no longer whole.
    qint64 offset = 0;
    // Clock time in ms, or ReadTimes::kNone where no read brought the content.
    qint64 msecs = 0;
};

// Reading back from the file fails with EIO once failing is set.
ReceiveStore::Options readsFailingWhen(const QString &directory,
                                       const std::shared_ptr<std::atomic<bool>> &failing)
{
    ReceiveStore::Options options = spillingTo(directory);
    // The hook's result is an errno, with 0 letting the read go ahead. It holds its own share of
    // the flag, which is atomic so that the hook may run on another thread than the test.
    options.spillHooks.beforeRead = [failing] {
        return *failing ? EIO : 0;
    };
    return options;
}

} // namespace

// Lets the vector be a column of a test table. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<Entry>)

class TestReadTimes : public QObject
{
    Q_OBJECT
private slots:
    void shouldGiveBackWhatWasAdded_data();
    void shouldGiveBackWhatWasAdded();
    void shouldTakeTheTimeOfTheFirstUnitAcrossABlockEnd_data();
    void shouldTakeTheTimeOfTheFirstUnitAcrossABlockEnd();
    void shouldKeepTheTimesThroughTheSpillFile();
    void shouldKeepTheTimesRightAfterADrop();
    void shouldGiveNoTimeForWhatTheFileCannotGiveBack();
};

void TestReadTimes::shouldGiveBackWhatWasAdded_data()
{
    QTest::addColumn<std::vector<Entry>>("added");
    QTest::addColumn<std::vector<Entry>>("kept");
    // Bounds the encoded size: with four entries and 2 here, the last three may take 6 bytes
    // together.
    QTest::addColumn<int>("mostBytesPerEntry"); // after the first

    const auto t = [](qint64 ms) {
        return kBase + ms;
    };
    QTest::newRow("a read a millisecond")
        << std::vector<Entry>{{0, t(0)}, {100, t(1)}, {200, t(2)}, {300, t(3)}}
        << std::vector<Entry>{{0, t(0)}, {100, t(1)}, {200, t(2)}, {300, t(3)}} << 2;
    // Five reads leave two entries: 40 has the time of 0, and 95 and 99 that of 90, so they add
    // nothing to a lookup.
    QTest::newRow("reads in the same millisecond share")
        << std::vector<Entry>{{0, t(5)}, {40, t(5)}, {90, t(6)}, {95, t(6)}, {99, t(6)}}
        << std::vector<Entry>{{0, t(5)}, {90, t(6)}} << 2;
    // Entries are ordered by offset, not by time, so a step back of an hour must survive. It is
    // allowed more bytes than a step of a millisecond.
    QTest::newRow("the clock steps back")
        << std::vector<Entry>{{0, t(3600000)}, {300, t(0)}, {600, t(1)}, {900, t(3600002)}}
        << std::vector<Entry>{{0, t(3600000)}, {300, t(0)}, {600, t(1)}, {900, t(3600002)}} << 6;
    // The leading kNone isn't kept, since offsets before the first entry have no time anyway. The
    // one at 9 is, because it ends the time that began at 7.
    QTest::newRow("content from no read between reads")
        << std::vector<Entry>{{0, ReadTimes::kNone}, {7, t(0)}, {9, ReadTimes::kNone}, {12, t(1)}}
        << std::vector<Entry>{{7, t(0)}, {9, ReadTimes::kNone}, {12, t(1)}} << 8;
}

// Entries come back as they went in, each looked up at its first unit, inside it and at its
// last, in order and out of order, and an entry costs a few bytes.
void TestReadTimes::shouldGiveBackWhatWasAdded()
{
    QFETCH(std::vector<Entry>, added);
    QFETCH(std::vector<Entry>, kept);
    QFETCH(int, mostBytesPerEntry);

    ReadTimes times;
    for (const Entry &e : added)
        times.add(e.offset, e.msecs);
    std::vector<Entry> decoded;
    ReadTimes::forEach(times.bytes(), [&](qint64 offset, qint64 msecs) {
        decoded.push_back({offset, msecs});
        return true;
    });
    // A wrong count returns here, before the loop could index past the end of decoded.
    QCOMPARE(decoded.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        QCOMPARE(decoded[i].offset, kept[i].offset);
        QCOMPARE(decoded[i].msecs, kept[i].msecs);
    }
    QCOMPARE(ReadTimes::at(times.bytes(), kept.front().offset - 1), ReadTimes::kNone);

    // Goes 50 units past the last entry, whose time has no end of its own.
    const qint64 end = kept.back().offset + 50;
    // A cursor carries state from one lookup to the next, so one walks up and one down. Both must
    // agree with the stateless ReadTimes::at.
    ReadTimes::Cursor forward;
    ReadTimes::Cursor backward;
    for (qint64 offset = 0; offset < end; ++offset) {
        qint64 expected = ReadTimes::kNone;
        // The plain scan is the reference: the last entry at or before offset wins. In the row
        // with shared milliseconds, offset 89 gives t(5) and 90 gives t(6).
        for (const Entry &e : kept)
            expected = e.offset <= offset ? e.msecs : expected;
        QCOMPARE(ReadTimes::at(times.bytes(), offset), expected);
        QCOMPARE(forward.at(times.bytes(), offset), expected);
        QCOMPARE(backward.at(times.bytes(), end - 1 - offset),
                 ReadTimes::at(times.bytes(), end - 1 - offset));
    }
    // The first entry is encoded alone and its size taken off, so the bound covers only the
    // entries after it.
    ReadTimes first;
    first.add(kept.front().offset, kept.front().msecs);
    const qsizetype rest = times.bytes().size() - first.bytes().size();
    QVERIFY2(rest <= qsizetype(kept.size() - 1) * mostBytesPerEntry,
             qPrintable(QString::number(rest)));
}

void TestReadTimes::shouldTakeTheTimeOfTheFirstUnitAcrossABlockEnd_data()
{
    QTest::addColumn<char>("kind");
    QTest::addColumn<qint64>("blockUnits");
    QTest::addColumn<qint64>("unitsPerByte");
    QTest::newRow("Latin-1") << 'l' << ReceiveStore::kTextBlockUnits << qint64(1);
    QTest::newRow("UTF-16") << 't' << ReceiveStore::kTextBlockUnits << qint64(1);
    // A hex block is sized in bytes, but positions count the units shown, kHexUnitsPerByte for
    // each byte.
    QTest::newRow("hex") << 'h' << ReceiveStore::kHexBlockBytes * kHexUnitsPerByte
                         << qint64(kHexUnitsPerByte);
}

void TestReadTimes::shouldTakeTheTimeOfTheFirstUnitAcrossABlockEnd()
{
    QFETCH(char, kind);
    QFETCH(qint64, blockUnits);
    QFETCH(qint64, unitsPerByte);
    // Characters of one unit each.
    const QByteArray unit = kind == 't' ? QByteArray("中") : QByteArray("x");
    // Takes a length in units and gives the data that fills it, so the positions below mean the
    // same for each kind.
    const auto bytes = [&](qint64 units) {
        return unit.repeated(qsizetype(units / unitsPerByte));
    };
    ReceiveStore store;
    // The first read stops 10 characters or bytes short of the block's end. The second fills those
    // 10, the whole next block and 10 of a third, so its one time has to be found in three blocks.
    const qint64 firstUnits = blockUnits - 10 * unitsPerByte;
    append(store, Read{kind, 1, bytes(firstUnits)});
    append(store, Read{kind, 2, bytes(blockUnits + 20 * unitsPerByte)});
    // The -1 stands for no read, so the last 5 must not take on the second read's time.
    append(store, Read{kind, -1, bytes(5 * unitsPerByte)});
    QCOMPARE(store.blockCount(), 3);
    QCOMPARE(store.readTimeAt(0), timeOf(1));
    QCOMPARE(store.readTimeAt(firstUnits - 1), timeOf(1));
    QCOMPARE(store.readTimeAt(firstUnits), timeOf(2));
    QCOMPARE(store.readTimeAt(blockUnits), timeOf(2)); // the block after
    QCOMPARE(store.readTimeAt(store.length() - 5 * unitsPerByte - 1), timeOf(2));
    QCOMPARE(store.readTimeAt(store.length() - 1), ReadTimes::kNone);
    // The length is one past the last unit and has no time either.
    QCOMPARE(store.readTimeAt(store.length()), ReadTimes::kNone);
    QCOMPARE(store.readTimeAt(firstUnits + 1), timeOf(2)); // back in the first block again
    QVERIFY(store.readTimesBytes() > 0);
}

// Lines of varying length in reads of varying size, some in hex and some in UTF-16: each line's
// stamp is the time of the read that brought its first byte, read back from the file as it was in
// memory.
void TestReadTimes::shouldKeepTheTimesThroughTheSpillFile()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore store(spillingTo(directory.path()));
    // The fixed seed gives the same reads on each run.
    QRandomGenerator random(5);
    std::vector<Entry> reads; // position, time
    qint64 clock = kBase;
    // Stops by the store's length, twelve times the memory budget, so most of the content has to
    // leave memory; line is only the number to write next.
    for (qint64 line = 0; store.length() < 12 * kSmallBudget;) {
        QByteArray data;
        while (data.size() < 300) {
            data += "line " + QByteArray::number(line) + QByteArray(line % 3 ? "\n" : "\r\n");
            ++line;
        }
        // The upper bound is exclusive, so a read has at least one byte and loses at least its
        // last. Most reads therefore end inside a line, and only some of the next ones start a new
        // line.
        data = data.left(random.bounded(1, data.size()));
        clock += random.bounded(3); // the same millisecond, or one of the next
        reads.push_back({store.length(), clock});
        store.setReadTime(clock);
        // Of 50 values, 0 gives hex, 1 to 4 give UTF-16 and the other 45 Latin-1.
        const int kind = int(random.bounded(50));
        if (kind == 0)
            store.appendHex(data);
        else if (kind < 5) // beyond Latin-1, and pairs
            store.appendText(QString::fromLatin1(data).replace(u'e', u"中😀"_qs));
        else
            store.appendLatin1(data);
        // takeWritten has to run on each poll, as memory is only given back there. Waiting here
        // keeps the feed from outrunning the writer, which would drop content.
        QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), store.memoryBytes() <= kSmallBudget * 3 / 2),
                                 20000);
    }
    QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), blocksOnDisk(store) > 8), 20000);
    // A drop would move the content and make the noted positions wrong.
    QVERIFY(!store.text().contains(u"[已丢弃"_qs));

    StampFormat format;
    int lineStarts = 0;
    // Starts at 1 because the read before is needed too; every seventh read is enough of a sample.
    for (size_t i = 1; i < reads.size(); i += 7) {
        const qint64 at = reads[i].offset;
        const qint64 end = i + 1 < reads.size() ? reads[i + 1].offset : store.length();
        QCOMPARE(store.readTimeAt(at), reads[i].msecs);
        QCOMPARE(store.readTimeAt(end - 1), reads[i].msecs);
        // A line that starts with the read takes its time, the line end before it the last's.
        if (store.unitAt(at - 1) == u'\n') {
            // The range starts at the line end, yet still opens with a stamp, the one of the read
            // that brought that line end.
            QCOMPARE(store.stampedMid(at - 1, 2), format.prefix(reads[i - 1].msecs) + u'\n'
                                                      + format.prefix(reads[i].msecs)
                                                      + QChar(store.unitAt(at)));
            ++lineStarts;
        }
    }
    // Makes sure the check of two stamps above did run.
    QVERIFY(lineStarts > 10);
    const QString text = store.stampedMid(0, store.length());
    // Saving goes through a snapshot, a different path from stampedMid, and both must put the same
    // stamps in the same places.
    QCOMPARE(saved(store, true), text.toUtf8());
    QCOMPARE(saved(store, false), store.text().toUtf8());
    QVERIFY(store.readTimesBytes() <= 8 * qint64(reads.size()));
}

// A drop moves what follows it; the times go with the blocks, and the notice has none.
void TestReadTimes::shouldKeepTheTimesRightAfterADrop()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore::Options options = spillingTo(directory.path());
    // No write succeeds, so content over the budget can't go to disk and the oldest has to be
    // dropped.
    options.spillHooks.beforeWrite = [] {
        return ENOSPC;
    };
    ReceiveStore store(options);
    std::vector<Entry> reads; // length before the read, time
    ReceiveStore::Replacement replacement;
    int drops = 0;
    for (qint64 i = 0; drops < 2; ++i) {
        const QByteArray data = "read " + QByteArray::number(i) + ' ' + QByteArray(200, 'x') + '\n';
        reads.push_back({store.length(), kBase + i});
        store.setReadTime(kBase + i);
        store.appendLatin1(data);
        // Taken right after each append, so that the positions are up to date before the next read
        // notes the store's length.
        while (store.takeReplacement(&replacement)) {
            ++drops;
            // With 1000 units removed at 0 and a notice of 30 put in, a read at 1200 moves to 230,
            // while one at 400 is lost and becomes -1. A lost read stays at -1 through later
            // drops.
            for (Entry &r : reads)
                r.offset = r.offset >= replacement.at + replacement.removed
                               ? r.offset + replacement.inserted - replacement.removed
                               : -1;
        }
    }
    QCOMPARE(store.readTimeAt(0), ReadTimes::kNone);
    QVERIFY(store.stampedMid(0, store.length()).startsWith(u"[已丢弃较早的 "_qs));
    int checked = 0;
    for (const Entry &r : reads) {
        if (r.offset < 0)
            continue;
        QCOMPARE(store.readTimeAt(r.offset), r.msecs);
        // Each read's number equals its ms after kBase, so the text found at a position shows
        // whether the right read is there.
        const QString words = u"read %1"_qs.arg(r.msecs - kBase);
        QCOMPARE(store.stampedMid(r.offset, words.size()),
                 stamped(u"{%1}"_qs.arg(r.msecs - kBase) + words));
        ++checked;
    }
    // Guards against a run in which nearly all reads were lost and little was compared.
    QVERIFY(checked > 100);
}

void TestReadTimes::shouldGiveNoTimeForWhatTheFileCannotGiveBack()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    auto failing = std::make_shared<std::atomic<bool>>(false);
    ReceiveStore store(readsFailingWhen(directory.path(), failing));
    // Goes up once after each append, so after the loop it is one past the last read's time; hence
    // the last - 1 at the end.
    qint64 last = kBase;
    for (; store.length() < 8 * kSmallBudget; ++last) {
        store.setReadTime(last);
        store.appendLatin1(QByteArray(1000, 'x') + '\n');
        QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), store.memoryBytes() <= kSmallBudget * 3 / 2),
                                 20000);
    }
    // Block 0 has to be in the file before failing is set; from memory it would still be given
    // back with its time.
    QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), blocksOnDisk(store) > 2), 20000);
    *failing = true;
    // What can't be read back shows as its notice, which has no stamp.
    QCOMPARE(store.readTimeAt(0), ReadTimes::kNone);
    const qint64 notice = store.blockInfo(0).length;
    // Equal texts with and without stamps show that none was put in.
    QCOMPARE(store.stampedMid(0, notice), store.mid(0, notice));
    QVERIFY(store.mid(0, notice).startsWith(QLatin1Char('[')));
    ReceiveStore::Replacement replacement;
    // The store now reports the swap of the unreadable content for its notice; neither before nor
    // after it may the notice have a time. The block's length is asked for again, as the swap may
    // change it.
    QVERIFY(store.takeReplacement(&replacement));
    QCOMPARE(store.readTimeAt(0), ReadTimes::kNone);
    QCOMPARE(store.stampedMid(0, store.blockInfo(0).length),
             store.mid(0, store.blockInfo(0).length));
    // The newest content is still in memory, so the failing file doesn't cost it its time.
    QCOMPARE(store.readTimeAt(store.length() - 1), last - 1);
}

QTEST_GUILESS_MAIN(TestReadTimes)
#include "tst_readtimes.moc"
