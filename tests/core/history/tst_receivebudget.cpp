/*
 * Drives a ReceiveStore past its memory budget and checks what it gives up: the oldest content,
 * replaced by a notice with a byte count and a reason, while the newest stays intact. The spill
 * file is made to fail by a full device or a folder that can't be made, or to lag through the
 * beforeWrite hook. The tests keep a copy of what they feed and compare text() with it. The writer
 * works at its own pace, so waits on it poll with a timeout and call takeWritten() before they
 * look at the store's state.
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

class TestReceiveBudget : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data first, then the test of the same name once for each row
    // it added.
    void shouldDropTheOldestWithAMarkWhenTheFileFails_data();
    void shouldDropTheOldestWithAMarkWhenTheFileFails();
    void shouldResumeSpillingOnceTheFileCanBeWrittenAgain();
    void shouldHoldTheMemoryBoundWhateverTheDiskSpeed_data();
    void shouldHoldTheMemoryBoundWhateverTheDiskSpeed();
    void shouldDropWholeCharactersAndCountThemExactly_data();
    void shouldDropWholeCharactersAndCountThemExactly();
    void shouldGiveUpTheOldestForAMarkWhenMemoryRunsOut();
};

void TestReceiveBudget::shouldDropTheOldestWithAMarkWhenTheFileFails_data()
{
    QTest::addColumn<QString>("spillPath");
    QTest::addColumn<QString>("spillDirectory");
    QTest::addColumn<QString>("reason");

    // /dev/full can be opened but fails writes with ENOSPC, so it stands for a full disk where the
    // system has it. The other row needs only a plain file in the way.
    if (QFile::exists(QStringLiteral("/dev/full")))
        QTest::newRow("disk full") << QStringLiteral("/dev/full") << QString() << u"磁盘已满"_qs;
    // A directory that can't be made, under a file.
    QTest::newRow("unwritable") << QString() << QStringLiteral("file/cache") << u"无法写入磁盘"_qs;
}

void TestReceiveBudget::shouldDropTheOldestWithAMarkWhenTheFileFails()
{
    QFETCH(QString, spillPath);
    QFETCH(QString, spillDirectory);
    QFETCH(QString, reason);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QFile blocker(directory.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ReceiveStore::Options options;
    options.memoryBudgetBytes = kSmallBudget;
    options.spillPath = spillPath;
    options.spillDirectory = directory.filePath(spillDirectory);
    ReceiveStore store(options);
    LineFeed feed{store, {}};
    const auto appendLines = [&](qint64 bytes) {
        feed.append(bytes);
    };
    const QByteArray &all = feed.all;
    // The error has to be known before the bulk of the data comes, because the expected mark names
    // this one reason. So the store is first filled just past its budget, enough to make it try
    // the file.
    while (store.memoryBytes() <= kSmallBudget + ReceiveStore::kTextBlockUnits)
        appendLines(1000);
    appendLines(1000);
    // The comma operator runs takeWritten() on each poll, and the macro tests only the value after
    // it.
    QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), store.spillError() != 0), 20000);
    for (int i = 0; i < 2000; ++i)
        appendLines(1000);
    QTRY_VERIFY_WITH_TIMEOUT(
        (store.takeWritten(),
         store.memoryBytes() <= 2 * kSmallBudget + 2 * ReceiveStore::kTextBlockUnits),
        20000);

    const QString text = store.text();
    QVERIFY(store.blockInfo(0).notice);
    const QString mark = text.left(text.indexOf(QLatin1Char('\n')) + 1);
    // The fed text has one byte to a character, so the count in the mark can be worked out from
    // outside the store: with 5000 bytes fed and 1200 characters after the mark, it must say 3800.
    const qint64 kept = text.size() - mark.size();
    QCOMPARE(mark,
             QStringLiteral("[已丢弃较早的 %1 字节：%2]\n").arg(all.size() - kept).arg(reason));
    QVERIFY2(text.mid(mark.size()) == QString::fromLatin1(all.right(kept)),
             "the newest content is not intact");
    // A store that kept nothing would pass the checks above, so half the budget at least has to
    // remain.
    QVERIFY(kept >= kSmallBudget / 2);
    QCOMPARE(blocksOnDisk(store), 0);
    QCOMPARE(store.length(), text.size());
}

void TestReceiveBudget::shouldResumeSpillingOnceTheFileCanBeWrittenAgain()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString blocker = directory.filePath(QStringLiteral("file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ReceiveStore store(spillingTo(directory.filePath(QStringLiteral("file/cache"))));
    LineFeed feed{store, {}};
    // The writer's failure is known at an append after it tried; fed faster than that, a
    // loaded machine would drop for a writer too slow instead.
    QTRY_VERIFY_WITH_TIMEOUT((feed.append(1000), store.spillError() != 0), 30000);
    // The recovery has to start from a history that has already lost something, so feed until
    // block 0 is a notice.
    while (!store.blockInfo(0).notice)
        feed.append(1000);
    QVERIFY(store.spillError() != 0);

    // The folder can be made now: spilling starts again while data keeps coming.
    QVERIFY(QFile::remove(blocker));
    // The poll itself feeds data. Spilling counts as resumed only when the error is cleared and a
    // block is on disk.
    QTRY_VERIFY_WITH_TIMEOUT((feed.append(1000), store.takeWritten(),
                              store.spillError() == 0 && blocksOnDisk(store) > 0),
                             30000);
    // The notice as it reads now, count included. If it is unchanged at the end, nothing more was
    // dropped once the file worked.
    const QString notice = store.mid(0, store.blockInfo(0).length);
    for (int i = 0; i < 8 * kSmallBudget / 1000; ++i) {
        // Waiting for the memory to sink after each append keeps a slow writer from causing a drop
        // of its own, which would change the notice or add one.
        feed.append(1000);
        QTRY_VERIFY_WITH_TIMEOUT(
            (store.takeWritten(), store.memoryBytes() <= store.memoryBudget() * 3 / 2), 20000);
    }
    QCOMPARE(store.spillError(), 0);
    QCOMPARE(store.mid(0, notice.size()), notice);
    const QString text = store.text();
    QCOMPARE(text.count(u"[已丢弃较早的"_qs), 1);
    const QString wrong = checkedNotices(text, feed.all, u"无法写入磁盘"_qs);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(blocksOnDisk(store) > store.blockCount() / 2);
}

void TestReceiveBudget::shouldHoldTheMemoryBoundWhateverTheDiskSpeed_data()
{
    QTest::addColumn<bool>("stalled");
    QTest::newRow("slow, 2 ms a write") << false;
    QTest::newRow("stalled") << true;
}

void TestReceiveBudget::shouldHoldTheMemoryBoundWhateverTheDiskSpeed()
{
    QFETCH(bool, stalled);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    auto diskMoves = std::make_shared<std::atomic<bool>>(!stalled);
    ReceiveStore::Options options = spillingTo(directory.path());
    // With the flag set the hook sleeps once, 2 ms a write. With it clear the loop goes on
    // sleeping, so no write starts until the flag is set. The 0 it returns means no error.
    options.spillHooks.beforeWrite = [diskMoves] {
        do
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        while (!*diskMoves);
        return 0;
    };
    ReceiveStore store(options);
    // Declared after the store and so destroyed before it, on an early return from a failed check
    // too. A stalled hook is let go first; a store waiting for its writer at its end would
    // otherwise hang.
    const auto release = qScopeGuard([diskMoves] { *diskMoves = true; });
    // One block over the bound at most, the one the writer has in hand.
    const qint64 bound = 2 * kSmallBudget + 2 * ReceiveStore::kTextBlockUnits;
    LineFeed feed{store, {}};
    qint64 most = 0;
    for (qint64 i = 0; i < 24 * kSmallBudget / 1000; ++i) {
        feed.append(1000);
        // The peak is what counts: the store may be back under the bound by the time the loop
        // ends.
        most = std::max(most, store.memoryBytes());
        QVERIFY2(store.spillQueueBytes() <= store.memoryBytes(),
                 "the writer's queue holds memory that is not counted");
    }
    QVERIFY2(most <= bound, qPrintable(QString::number(most)));
    QVERIFY(store.heapBytes() <= bound + kSmallBudget / 8);
    // A disk that is slow but not stalled may keep up with a slow run, and then nothing is lost.
    const QString text = store.text();
    if (!stalled && !text.contains(u"[已丢弃较早的"_qs)) {
        QVERIFY(text == QString::fromLatin1(feed.all));
    } else {
        const QString wrong = checkedNotices(text, feed.all, u"写入磁盘太慢"_qs);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    // A slow disk is not a failed one, so drops made for slowness leave no error behind.
    QCOMPARE(store.spillError(), 0);
}

void TestReceiveBudget::shouldDropWholeCharactersAndCountThemExactly_data()
{
    QTest::addColumn<QString>("pattern");
    // Three UTF-16 units, of which two are a surrogate pair, but five UTF-8 bytes. A drop may thus
    // fall inside a pair, and a count of units can't pass for a count of bytes.
    QTest::newRow("x and an emoji") << u"x😀"_qs;
    QTest::newRow("mixed") << u"line é 中文 😀 ok\r\n"_qs;
}

void TestReceiveBudget::shouldDropWholeCharactersAndCountThemExactly()
{
    QFETCH(QString, pattern);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore store(spillingTo(unmakeableDirectory(directory)));
    // Appends cut anywhere, between the halves of a pair too.
    QRandomGenerator random(3);
    QString stream;
    while (stream.size() < 2 * ReceiveStore::kTextBlockUnits + 8 * kSmallBudget)
        stream += pattern;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype size = std::min<qsizetype>(random.bounded(1, 9000), stream.size() - at);
        store.appendText(QStringView(stream).sliced(at, size));
        at += size;
    }
    const QString text = store.text();
    QCOMPARE(store.length(), text.size());
    // The reason matters not here; the writer may have been too slow before it failed.
    const QString wrong = checkedNotices(text, stream.toUtf8(), QString());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestReceiveBudget::shouldGiveUpTheOldestForAMarkWhenMemoryRunsOut()
{
    ReceiveStore store;
    const QByteArray bytes(ReceiveStore::kHexBlockBytes, '\x41');
    for (int i = 0; i < 8; ++i)
        store.appendHex(bytes);
    store.appendText(QStringLiteral("newest"));
    const qint64 before = store.length();
    // Called by hand in place of memory really running out; the store has default options and far
    // from enough data to need it.
    store.relieveMemory();

    ReceiveStore::Replacement replacement;
    QVERIFY(store.takeReplacement(&replacement));
    // A change is handed over once, so the second call must find none.
    QVERIFY(!store.takeReplacement(&replacement));
    QCOMPARE(replacement.at, 0);
    QVERIFY(replacement.removed > 0);
    // The reported change has to account for the new length: 1000 characters with 600 removed and
    // 30 inserted leave 430.
    QCOMPARE(store.length(), before - replacement.removed + replacement.inserted);
    const QString text = store.text();
    QVERIFY2(text.startsWith(u"[已丢弃较早的 "_qs) && text.contains(u"字节：内存不足]\n"_qs),
             qPrintable(text.left(60)));
    // The last hex byte renders as 41 and a space, so this shows that the drop stopped short of
    // the newest bytes as well as the text.
    QVERIFY(text.endsWith(QStringLiteral("41 newest")));
}

QTEST_GUILESS_MAIN(TestReceiveBudget)
#include "tst_receivebudget.moc"
