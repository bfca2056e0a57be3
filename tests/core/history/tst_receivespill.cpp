/*
 * Follows history through the spill file: a ReceiveStore with a small budget has its blocks
 * written out, and they are read back through text(), mid(), unitAt() and snapshots. In the first
 * test a store with default options, fed the same content, serves as the reference. The second
 * follows the file from its opening to its removal. The last makes reads fail through the
 * beforeRead hook, to show that lost content is reported and not given out as data. Waits for
 * blocks to be written call takeWritten() on each poll.
 */
#include "core/history/receivestore.h"
#include "storefixture.h"

#include <QBuffer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

using namespace ostrel;
using namespace storefixture;

class TestReceiveSpill : public QObject
{
    Q_OBJECT
private slots:
    void shouldReadBackSpilledContentAsInMemory_data();
    void shouldReadBackSpilledContentAsInMemory();
    void shouldRemoveTheSpillFileOnClearAndAtTheEnd();
    void shouldNeverGiveWhatTheFileCannotReadBackAsData();
};

void TestReceiveSpill::shouldReadBackSpilledContentAsInMemory_data()
{
    QTest::addColumn<int>("kinds");
    QTest::newRow("text and hex mixed") << 0;
    QTest::newRow("text only") << 1;
    QTest::newRow("hex only") << 2;
    QTest::newRow("ASCII as bytes only") << 3;
}

void TestReceiveSpill::shouldReadBackSpilledContentAsInMemory()
{
    QFETCH(int, kinds);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore spilled(spillingTo(directory.path()));
    ReceiveStore memory;
    QRandomGenerator random(13);
    for (int round = 1; round <= 4; ++round) {
        appendRandomly(random, spilled, memory, round * 8 * kSmallBudget, kinds);
        // The writer has to catch up before the next round. A store too far ahead of it drops its
        // oldest content, and then nothing below would match the reference.
        QTRY_VERIFY_WITH_TIMEOUT((spilled.takeWritten(), spilled.memoryBytes() < 2 * kSmallBudget),
                                 20000);
    }
    QVERIFY2(blocksOnDisk(spilled) > spilled.blockCount() / 2,
             "the oldest blocks stayed in memory");
    QVERIFY(spilled.diskBytes() > 0);
    QCOMPARE(spilled.spillError(), 0);
#ifdef Q_OS_UNIX
    // On Unix an open file can lose its name and stay in use, so the folder is empty even while
    // diskBytes() is above zero.
    QVERIFY2(QDir(directory.path()).isEmpty(), "the spill file has a name others can open");
#endif
    // Windows cannot unlink an open file: there the file keeps its name in the user's own cache
    // folder until it is removed on clear and at the end, which the test after this checks.

    QCOMPARE(spilled.length(), memory.length());
    QCOMPARE(spilled.blockCount(), memory.blockCount());
    // Spilling must not change how the content is divided either: blockAt() is compared by index
    // below, which only works if both stores have the same blocks.
    for (int i = 0; i < memory.blockCount(); ++i) {
        QCOMPARE(spilled.blockInfo(i).start, memory.blockInfo(i).start);
        QCOMPARE(spilled.blockInfo(i).kind, memory.blockInfo(i).kind);
    }
    const QString all = memory.text();
    QVERIFY2(spilled.text() == all, "read back differs from what was appended");
    QVERIFY(spilled.equals(all));
    for (int i = 0; i < 300; ++i) {
        const qint64 from = random.bounded(all.size());
        // The range may run past the end, where mid() has to stop as QString::mid() does: with 100
        // characters left, asking for 150000 gives 100.
        const qint64 count = random.bounded(200000);
        QCOMPARE(spilled.mid(from, count), all.mid(from, count));
        QCOMPARE(spilled.unitAt(from), all[from].unicode());
        QCOMPARE(spilled.blockAt(from), memory.blockAt(from));
    }
}

void TestReceiveSpill::shouldRemoveTheSpillFileOnClearAndAtTheEnd()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QRandomGenerator random(5);
    {
        ReceiveStore store(spillingTo(directory.path()));
        ReceiveStore ignored;
        appendRandomly(random, store, ignored, 8 * kSmallBudget, 0);
        QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), blocksOnDisk(store) > 0), 20000);
        // Counted with openFilesIn() because on Unix a listing of the folder doesn't show the
        // file.
        QCOMPARE(openFilesIn(directory.path()), 1);

        store.clear();
        QTRY_COMPARE_WITH_TIMEOUT(openFilesIn(directory.path()), 0, 20000);
        QVERIFY(store.isEmpty());
        QCOMPARE(store.diskBytes(), 0);

        appendRandomly(random, store, ignored, 8 * kSmallBudget, 0);
        QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), blocksOnDisk(store) > 0), 20000);
        QCOMPARE(openFilesIn(directory.path()), 1);
        // The other store was not cleared and still has the first round, so only its tail, as long
        // as this store, can match.
        QVERIFY(store.equals(ignored.text().right(store.length())));
    }
    // The history's end closes and removes the file on a thread of its own, as a clear does.
    QTRY_COMPARE_WITH_TIMEOUT(openFilesIn(directory.path()), 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(directory.path()).isEmpty(), 20000);
}

void TestReceiveSpill::shouldNeverGiveWhatTheFileCannotReadBackAsData()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    auto failing = std::make_shared<std::atomic<bool>>(false);
    ReceiveStore::Options options = spillingTo(directory.path());
    // The hook looks at the flag on each call: 0 lets the read go on, EIO makes it fail as a
    // broken device would.
    options.spillHooks.beforeRead = [failing] {
        return *failing ? EIO : 0;
    };
    ReceiveStore store(options);
    LineFeed feed{store, {}};
    while (store.length() < 16 * kSmallBudget) {
        feed.append(1000);
        // As long as the writer keeps up nothing is dropped for slowness, so the notices checked
        // at the end can only come from failed reads.
        QTRY_VERIFY_WITH_TIMEOUT(
            (store.takeWritten(), store.memoryBytes() <= store.memoryBudget() * 3 / 2), 20000);
    }
    QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), blocksOnDisk(store) > 2), 20000);
    // Everything reads well before the switch, so what fails later fails because of the hook.
    QVERIFY(store.readable(0, store.length()));
    // Taken while the file still works, so it is writeUtf8() that runs into the failure.
    const ReceiveSnapshot before = store.snapshot();
    *failing = true;

    // A save fails with the reason, whether it is the save that finds the file failing...
    QByteArray saved;
    QBuffer out(&saved);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY(!before.writeUtf8(out, {}, &error));
    QVERIFY2(error.startsWith(u"无法读取较早的 "_qs) && error.endsWith(u"读写设备时出错"_qs),
             qPrintable(error));

    // ...or a read before it. What was read shows no data, and says why.
    const qint64 oldLength = store.length();
    const QString shown = store.text();
    QVERIFY(!shown.contains(QLatin1Char('?')));
    QVERIFY(shown.startsWith(u"[无法读取较早的 "_qs));
    QVERIFY(!store.readable(0, 1, &error));
    QVERIFY2(error.startsWith(u"无法读取较早的 "_qs), qPrintable(error));
    // Reads of the file fail now, yet the newest characters can still be had: only what depends on
    // the file is lost.
    QVERIFY(store.readable(oldLength - 10, 10));
    QVERIFY(!store.snapshot().writeUtf8(out, {}, &error));

    // Then it gives way to one notice in which the rest moves up, all of it still intact.
    ReceiveStore::Replacement replacement;
    QVERIFY(store.takeReplacement(&replacement));
    QCOMPARE(replacement.at, 0);
    // The reported change has to explain the new length in full, as a view that follows the store
    // would rely on it.
    QCOMPARE(store.length(), oldLength - replacement.removed + replacement.inserted);
    const QString text = store.text();
    QCOMPARE(store.length(), text.size());
    // The reason and the opening words both differ from those of a drop, so content lost to a read
    // can be told from content given up for memory.
    const QString wrong =
        checkedNotices(text, feed.all, u"读写设备时出错"_qs, u"无法读取较早的"_qs);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // The notice that took the place of the lost blocks is not data. Its range stays unreadable,
    // and a new snapshot refuses to save rather than write a file with a gap in it.
    QVERIFY(!store.readable(0, 1));
    QVERIFY(!store.snapshot().writeUtf8(out, {}, &error));
    QVERIFY2(error.startsWith(u"无法读取较早的 "_qs), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestReceiveSpill)
#include "tst_receivespill.moc"
