/*
 * Checks that a ReceiveSnapshot saves the text as it stood when it was taken, whatever the store
 * does next: append, clear or drop. The tests fill a store, take a snapshot and run writeUtf8()
 * into a buffer or a device. The bytes saved are compared with a text() copied beforehand, and a
 * save that fails is judged by the error string it leaves.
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

class TestReceiveSnapshot : public QObject
{
    Q_OBJECT
private slots:
    void shouldSaveExactlyTheTextAsItWasAtTheSnapshot();
    void shouldKeepASnapshotWholeThroughADrop_data();
    void shouldKeepASnapshotWholeThroughADrop();
    void shouldReportAFailedSave();
};

void TestReceiveSnapshot::shouldSaveExactlyTheTextAsItWasAtTheSnapshot()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore store(spillingTo(directory.path()));
    // Only there as the second store appendRandomly() takes; nothing is read from it.
    ReceiveStore memory;
    QRandomGenerator random(21);
    appendRandomly(random, store, memory, 16 * kSmallBudget, 0);
    // A pair split between blocks, and a lone high surrogate at the very end.
    store.appendText(QString(int(ReceiveStore::kTextBlockUnits) * 2 - 1, QChar(0x4E2D))
                     + QChar(0xD83D));
    // DE00 completes the pair begun by the append before. The D83D after it has no partner, and
    // the save must give the same bytes for it as QString::toUtf8() does.
    store.appendText(QString(QChar(0xDE00)) + QChar(0xD83D));
    // With a block on disk the snapshot depends on the spill file, which must then stay readable
    // for it through the clear() below.
    QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), blocksOnDisk(store) > 0), 20000);
    const QString expected = store.text();

    const ReceiveSnapshot snapshot = store.snapshot();
    store.appendText(QStringLiteral("after"));
    store.appendHex(QByteArray(100000, '\x01'));
    store.clear();
    QByteArray saved;
    QBuffer out(&saved);
    QVERIFY(out.open(QIODevice::WriteOnly));
    qint64 lastProgress = 0;
    QString error;
    QVERIFY2(snapshot.writeUtf8(
                 out,
                 [&](qint64 done) {
                     lastProgress = done;
                     return true;
                 },
                 &error),
             qPrintable(error));
    // Progress is counted in the snapshot's characters, not in the UTF-8 bytes written.
    QCOMPARE(lastProgress, snapshot.length());
    QVERIFY2(saved == expected.toUtf8(), "the file differs from the text copied whole");
}

void TestReceiveSnapshot::shouldKeepASnapshotWholeThroughADrop_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("hex") << 0;
    QTest::newRow("latin-1") << 1;
    QTest::newRow("utf-16") << 2;
}

// What a drop gives up has its pages handed back early; a snapshot that still holds the same
// data must read it as it was.
void TestReceiveSnapshot::shouldKeepASnapshotWholeThroughADrop()
{
    QFETCH(int, kind);
    ReceiveStore store;
    QRandomGenerator random(5);
    for (int i = 0; i < 8; ++i) {
        QByteArray bytes(ReceiveStore::kHexBlockBytes, Qt::Uninitialized);
        // fillRange() counts 32-bit words, hence the size divided by four.
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        if (kind == 0) {
            store.appendHex(bytes);
            continue;
        }
        QString text(ReceiveStore::kTextBlockUnits, Qt::Uninitialized);
        for (QChar &c : text)
            c = QChar(char16_t((kind == 1 ? 0x20 : 0x4E00) + random.bounded(0x5F)));
        store.appendText(text);
    }
    store.appendText(QStringLiteral("newest"));
    const QString expected = store.text();
    const ReceiveSnapshot snapshot = store.snapshot();
    store.relieveMemory();
    // Without a drop the comparison at the end would prove nothing, so make sure there was one.
    QVERIFY(store.text().startsWith(u"[已丢弃较早的 "_qs));
    QVERIFY(store.text().endsWith(QStringLiteral("newest")));

    // The pages go on a thread of the store's own, which nothing here can wait for.
    QTest::qWait(500);
    QByteArray saved;
    QBuffer out(&saved);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY2(snapshot.writeUtf8(out, {}, &error), qPrintable(error));
    QVERIFY2(saved == expected.toUtf8(), "the snapshot changed with the drop");
}

void TestReceiveSnapshot::shouldReportAFailedSave()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    ReceiveStore store;
    for (int i = 0; i < 64; ++i)
        store.appendHex(QByteArray(ReceiveStore::kHexBlockBytes, '\x7F'));
    QFile full(QStringLiteral("/dev/full"));
    // Unbuffered, so that the device's error comes up inside writeUtf8() and not at a later flush.
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QString error;
    QVERIFY(!store.snapshot().writeUtf8(full, {}, &error));
    QVERIFY2(!error.isEmpty(), "a failed save gives no reason");

    QByteArray saved;
    QBuffer out(&saved);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // A progress callback that returns false cancels the save. The result is false as for a
    // failure, but the error is left empty, even though it still held the text of the failed save
    // above, so a caller can tell the two apart.
    QVERIFY(!store.snapshot().writeUtf8(
        out, [](qint64) { return false; }, &error));
    QVERIFY(error.isEmpty());
}

QTEST_GUILESS_MAIN(TestReceiveSnapshot)
#include "tst_receivesnapshot.moc"
