#include "core/history/receivestore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <vector>

using namespace ostrel;

// A clear gives the history's memory back: in the store's own accounting at once, and to the
// system soon after, while the store goes on; and so does the store's end.
class TestReceiveClear : public QObject
{
    Q_OBJECT
private slots:
    void shouldGiveTheMemoryBackOnAClearAndAtItsEnd_data();
    void shouldGiveTheMemoryBackOnAClearAndAtItsEnd();
};

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kHistoryBytes = 384 * kMiB;
// Generous: the allocator and the test's own data keep some.
constexpr qint64 kRssMarginKiB = 64 * 1024;
constexpr int kWaitMs = 20000;
// AddressSanitizer keeps what is freed in a quarantine of its own, so what the process holds
// then says nothing of what the store gave back.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentShowsFrees = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentShowsFrees = false;
#else
constexpr bool kResidentShowsFrees = true;
#endif
#else
constexpr bool kResidentShowsFrees = true;
#endif

// What the process holds in memory, in KiB; 0 where the system doesn't tell.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

} // namespace

void TestReceiveClear::shouldGiveTheMemoryBackOnAClearAndAtItsEnd_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("spilled");   // most of it in the spill file, else all in memory
    QTest::addColumn<bool>("destroyed"); // the store goes, as at the program's exit
    QTest::newRow("text in memory") << false << false << false;
    QTest::newRow("hex in memory") << true << false << false;
    QTest::newRow("text spilled") << false << true << false;
    QTest::newRow("text in memory, the store destroyed") << false << false << true;
    QTest::newRow("text spilled, the store destroyed") << false << true << true;
}

void TestReceiveClear::shouldGiveTheMemoryBackOnAClearAndAtItsEnd()
{
    QFETCH(bool, hex);
    QFETCH(bool, spilled);
    QFETCH(bool, destroyed);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore::Options options;
    options.memoryBudgetBytes = spilled ? 64 * kMiB : 2 * kHistoryBytes;
    options.spillDirectory = directory.path();
    const qint64 empty = residentKiB();
    // What the rest of the program allocates meanwhile and keeps, between the blocks.
    std::vector<QByteArray> kept;
    {
        std::optional<ReceiveStore> owned(std::in_place, options);
        ReceiveStore &store = *owned;
        QByteArray line = "line 0000000: temperature=23.5C humidity=41% status=OK\r\n";
        for (qint64 added = 0; added < kHistoryBytes; added += line.size()) {
            line.replace(5, 7, QByteArray::number(added % 9999999).rightJustified(7, '0'));
            if (hex)
                store.appendHex(line);
            else
                store.appendLatin1(line);
            if (added % (kMiB / 4) < line.size())
                kept.emplace_back(64, 'k');
            if (spilled && added % (4 * kMiB) < line.size())
                store.takeWritten();
        }
        QVERIFY(store.memoryBytes() > (spilled ? 32 : 256) * kMiB);
        if (destroyed) {
            owned.reset();
        } else {
            store.clear();
            QCOMPARE(store.length(), 0);
            QVERIFY2(store.heapBytes() < kMiB, qPrintable(QString::number(store.heapBytes())));
            QCOMPARE(store.memoryBytes(), 0);
            // It goes on as a new history.
            store.appendLatin1("after\n");
            QCOMPARE(store.text(), u"after\n"_qs);
        }
        if (kResidentShowsFrees && empty > 0) {
            QTRY_VERIFY2_WITH_TIMEOUT(residentKiB() < empty + kRssMarginKiB,
                                      qPrintable(QStringLiteral("%1 MiB resident, %2 MiB empty")
                                                     .arg(residentKiB() / 1024)
                                                     .arg(empty / 1024)),
                                      kWaitMs);
        }
    }
    // The spill file goes with the history.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(directory.path()).isEmpty(), kWaitMs);
}

QTEST_GUILESS_MAIN(TestReceiveClear)
#include "tst_receiveclear.moc"
