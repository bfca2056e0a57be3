#include "core/text/hexrender.h"
#include "core/history/receivestore.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

using namespace ostrel;

class TestReceiveStore : public QObject
{
    Q_OBJECT
private slots:
    void shouldRenderHexBytes_data();
    void shouldRenderHexBytes();
    void shouldKeepTextExactly_data();
    void shouldKeepTextExactly();
    void shouldGiveAnyRangeOfMixedContent();
    void shouldCompareWithText();
    void shouldStoreHexAsBytesAndLatin1AsBytes();
    void shouldTakeLatin1BytesAsText();
    void shouldReadBackSpilledContentAsInMemory_data();
    void shouldReadBackSpilledContentAsInMemory();
    void shouldRemoveTheSpillFileOnClearAndAtTheEnd();
    void shouldDropTheOldestWithAMarkWhenTheFileFails_data();
    void shouldDropTheOldestWithAMarkWhenTheFileFails();
    void shouldResumeSpillingOnceTheFileCanBeWrittenAgain();
    void shouldHoldTheMemoryBoundWhateverTheDiskSpeed_data();
    void shouldHoldTheMemoryBoundWhateverTheDiskSpeed();
    void shouldNeverGiveWhatTheFileCannotReadBackAsData();
    void shouldDropWholeCharactersAndCountThemExactly_data();
    void shouldDropWholeCharactersAndCountThemExactly();
    void shouldGiveUpTheOldestForAMarkWhenMemoryRunsOut();
    void shouldSaveExactlyTheTextAsItWasAtTheSnapshot();
    void shouldKeepASnapshotWholeThroughADrop_data();
    void shouldKeepASnapshotWholeThroughADrop();
    void shouldReportAFailedSave();
};

// Latin-1 bytes appended as they are read the same as the text they stand for, in any block,
// across block ends, and after text that needed UTF-16.
void TestReceiveStore::shouldTakeLatin1BytesAsText()
{
    ReceiveStore store;
    QString expected;
    QRandomGenerator random(15);
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes(int(random.bounded(1, 200)), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(256));
        switch (random.bounded(4)) {
        case 0:
            store.appendText(u"中"_qs);
            expected += u"中"_qs;
            break;
        case 1:
            store.appendHex(bytes.left(3));
            expected += renderHex(bytes.left(3));
            break;
        default:
            store.appendLatin1(bytes);
            expected += QString::fromLatin1(bytes);
            break;
        }
    }
    QCOMPARE(store.length(), expected.size());
    QVERIFY(store.text() == expected);
    QVERIFY(store.blockCount() > 1);

    ReceiveStore plain;
    plain.appendLatin1(QByteArray(int(ReceiveStore::kTextBlockUnits) + 5, 'x'));
    QCOMPARE(plain.blockCount(), 2);
    QCOMPARE(plain.blockInfo(0).kind, ReceiveStore::Kind::Latin1);
    QCOMPARE(plain.blockInfo(0).length, ReceiveStore::kTextBlockUnits);
    QCOMPARE(plain.blockInfo(1).kind, ReceiveStore::Kind::Latin1);
}

namespace {

constexpr qint64 kSmallBudget = 256 * 1024;

ReceiveStore::Options spillingTo(const QString &directory)
{
    ReceiveStore::Options options;
    options.memoryBudgetBytes = kSmallBudget;
    options.spillDirectory = directory;
    return options;
}

// Appends of every kind in random sizes: ASCII with line ends, Latin-1, CJK, surrogate pairs
// (some split between appends) and hex, or only text, only hex, or only ASCII as bytes.
void appendRandomly(QRandomGenerator &random, ReceiveStore &a, ReceiveStore &b, qint64 units,
                    int kinds)
{
    QElapsedTimer waiting;
    waiting.start();
    while (a.length() < units) {
        const int kind = kinds == 2 ? 4 : kinds == 3 ? 0 : int(random.bounded(kinds == 1 ? 4 : 5));
        if (kind == 4) {
            QByteArray bytes(int(random.bounded(1, 20000)), Qt::Uninitialized);
            for (char &c : bytes)
                c = char(random.bounded(256));
            a.appendHex(bytes);
            b.appendHex(bytes);
        } else {
            QString text;
            const int size = int(random.bounded(1, 40000));
            text.reserve(size);
            for (int i = 0; i < size; ++i) {
                switch (kind) {
                case 0:
                    text += i % 61 == 60 ? QChar('\n') : QChar(char16_t(u'a' + i % 26));
                    break;
                case 1:
                    text += QChar(char16_t(0xE0 + i % 20));
                    break;
                case 2:
                    text += QChar(char16_t(0x4E2D + i % 50));
                    break;
                default:
                    text += i % 2 ? QChar(0xDE00) : QChar(0xD83D);
                    break;
                }
            }
            // ASCII and Latin-1 also come the way plain text arrives from the port, as bytes.
            if (kinds == 3 || (kind <= 1 && random.bounded(2) == 0))
                a.appendLatin1(text.toLatin1());
            else
                a.appendText(text);
            b.appendText(text);
        }
        // The writer gets the time that data takes to arrive from a board; should it never
        // catch up, the checks after this say so.
        while (a.memoryBytes() > a.memoryBudget() * 3 / 2) {
            if (waiting.elapsed() > 20000)
                return;
            QTest::qWait(1);
            a.takeWritten();
        }
    }
}

int blocksOnDisk(const ReceiveStore &store)
{
    int count = 0;
    for (int i = 0; i < store.blockCount(); ++i)
        count += store.blockInfo(i).where == ReceiveStore::Where::Disk;
    return count;
}

#ifdef Q_OS_LINUX
// Files this process holds open in directory, by name or unnamed.
int openFilesIn(const QString &directory)
{
    int count = 0;
    const QByteArray prefix = QFile::encodeName(QDir(directory).canonicalPath()) + '/';
    for (int fd = 0; fd < 1024; ++fd) {
        char target[4096];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t size = ::readlink(link.constData(), target, sizeof target);
        if (size > 0 && QByteArray(target, size).startsWith(prefix))
            ++count;
    }
    return count;
}
#else
// Where an open file can't be unlinked, the spill file keeps a name while open: count names.
int openFilesIn(const QString &directory)
{
    return int(QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System).size());
}
#endif

// A folder that can't be made, under a file.
QString unmakeableDirectory(const QTemporaryDir &directory)
{
    QFile blocker(directory.filePath(QStringLiteral("file")));
    if (!blocker.open(QIODevice::WriteOnly))
        return QString();
    return directory.filePath(QStringLiteral("file/cache"));
}

// Numbered lines, kept to compare with what the store holds.
struct LineFeed
{
    ReceiveStore &store;
    QByteArray all;
    qint64 line = 0;

    void append(qint64 bytes)
    {
        QByteArray chunk;
        while (chunk.size() < bytes)
            chunk += "line " + QByteArray::number(line++) + '\n';
        store.appendText(QString::fromLatin1(chunk));
        all += chunk;
    }
};

// Whether text is what was appended (as UTF-8, all) with runs given up for notices: all else
// intact, and each notice counting exactly the bytes it stands for. An empty reason is any.
QString checkedNotices(const QString &text, const QByteArray &all, const QString &reason,
                       const QString &lead = u"已丢弃较早的"_qs)
{
    const QRegularExpression notice(
        QStringLiteral("(\\n?)\\[%1 (\\d+) 字节：([^\\]]*)\\]\\n").arg(lead));
    qsizetype from = 0;
    qsizetype taken = 0; // of all
    for (;;) {
        const QRegularExpressionMatch found = notice.match(text, from);
        const qsizetype end = found.hasMatch() ? found.capturedStart() : text.size();
        const QByteArray part = text.mid(from, end - from).toUtf8();
        if (all.mid(taken, part.size()) != part)
            return QStringLiteral("the content at %1 is not intact").arg(from);
        taken += part.size();
        if (!found.hasMatch())
            break;
        if (!reason.isEmpty() && found.captured(3) != reason)
            return QStringLiteral("the reason is ") + found.captured(3);
        from = found.capturedEnd();
        // The line end before a notice is the notice's own, unless it was received: which one
        // it was shows in what follows.
        const qint64 dropped = found.captured(2).toLongLong();
        const QByteArray next = text.mid(from, 64).toUtf8();
        const bool received = !found.captured(1).isEmpty()
                              && all.mid(taken + 1 + dropped).startsWith(next)
                              && all.mid(taken, 1) == "\n";
        taken += dropped + (received ? 1 : 0);
    }
    if (taken != all.size())
        return QStringLiteral("the notices count %1 bytes too few").arg(all.size() - taken);
    return from == 0 ? QStringLiteral("no drop notice") : QString();
}

} // namespace

void TestReceiveStore::shouldRenderHexBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("three bytes") << QByteArray("\x01\xAB\x20", 3) << QString("01 AB 20 ");
    QTest::newRow("zero") << QByteArray(1, '\0') << QString("00 ");
    QTest::newRow("largest") << QByteArray(1, '\xFF') << QString("FF ");
    QTest::newRow("single digit pads") << QByteArray(1, '\x0A') << QString("0A ");
    QTest::newRow("zero and largest") << QByteArray("\x00\xFF", 2) << QString("00 FF ");
    QTest::newRow("none") << QByteArray() << QString();
}

void TestReceiveStore::shouldRenderHexBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(renderHex(bytes), shown);

    ReceiveStore store;
    store.appendHex(bytes);
    QCOMPARE(store.text(), shown);
    QCOMPARE(store.length(), 3 * bytes.size());
}

void TestReceiveStore::shouldKeepTextExactly_data()
{
    QTest::addColumn<QStringList>("appends");

    QTest::newRow("ascii with line ends") << QStringList{"abc\r\n", "def\n", "\r"};
    QTest::newRow("cjk") << QStringList{u"中文"_qs, u"接收"_qs};
    QTest::newRow("latin-1 block turns wide") << QStringList{"abc", u"é中"_qs, "def"};
    QTest::newRow("control characters") << QStringList{QString::fromLatin1("\x00\x01\x7F\t", 4)};
    QTest::newRow("surrogate pair split")
        << QStringList{QString(QChar(0xD83D)), QString(QChar(0xDE00))};
    QTest::newRow("beyond one block") << QStringList{
        QString(40000, QChar('a')), QString(30000, QChar(0x4E2D)), QString(70000, QChar('b'))};
}

void TestReceiveStore::shouldKeepTextExactly()
{
    QFETCH(QStringList, appends);
    ReceiveStore store;
    for (const QString &part : appends)
        store.appendText(part);
    const QString all = appends.join(QString());
    QCOMPARE(store.length(), all.size());
    QVERIFY2(store.text() == all, "the stored text differs from what was appended");
    QVERIFY(store.equals(all));
}

void TestReceiveStore::shouldGiveAnyRangeOfMixedContent()
{
    QRandomGenerator random(7);
    ReceiveStore store;
    QString expected;
    for (int i = 0; i < 300; ++i) {
        if (random.bounded(2)) {
            QByteArray bytes(int(random.bounded(1, 2000)), Qt::Uninitialized);
            for (char &b : bytes)
                b = char(random.bounded(256));
            store.appendHex(bytes);
            expected += renderHex(bytes);
        } else {
            const QString text = random.bounded(3)
                                     ? QString(int(random.bounded(1, 3000)), QChar('x'))
                                     : QString(int(random.bounded(1, 500)), QChar(0x6587));
            store.appendText(text);
            expected += text;
        }
    }
    QVERIFY(store.blockCount() > 1);
    QCOMPARE(store.length(), expected.size());
    for (int i = 0; i < 500; ++i) {
        const qint64 from = random.bounded(expected.size());
        const qint64 count = random.bounded(20000);
        QCOMPARE(store.mid(from, count), expected.mid(from, count));
        QCOMPARE(store.unitAt(from), expected[from].unicode());
    }
}

void TestReceiveStore::shouldCompareWithText()
{
    ReceiveStore store;
    store.appendText(QStringLiteral("ab"));
    store.appendHex(QByteArray("\x01", 1));
    QVERIFY(store.equals(QStringLiteral("ab01 ")));
    QVERIFY(!store.equals(QStringLiteral("ab01")));
    QVERIFY(!store.equals(QStringLiteral("ab02 ")));
    store.clear();
    QVERIFY(store.isEmpty());
    QVERIFY(store.equals(QString()));
}

void TestReceiveStore::shouldStoreHexAsBytesAndLatin1AsBytes()
{
    constexpr qint64 kBytes = 4 * 1024 * 1024;
    ReceiveStore hex;
    const QByteArray chunk(4096, '\x5A');
    for (qint64 done = 0; done < kBytes; done += chunk.size())
        hex.appendHex(chunk);
    QCOMPARE(hex.length(), 3 * kBytes);
    QVERIFY2(hex.heapBytes() < kBytes * 11 / 10, "hex bytes are stored as more than bytes");

    ReceiveStore text;
    const QString line = QStringLiteral("temperature 23.5 C, humidity 40 %\r\n");
    qint64 units = 0;
    while (units < kBytes) {
        text.appendText(line);
        units += line.size();
    }
    QVERIFY2(text.heapBytes() < units * 11 / 10, "ASCII text is stored as more than a byte each");
}

void TestReceiveStore::shouldReadBackSpilledContentAsInMemory_data()
{
    QTest::addColumn<int>("kinds");
    QTest::newRow("text and hex mixed") << 0;
    QTest::newRow("text only") << 1;
    QTest::newRow("hex only") << 2;
    QTest::newRow("ASCII as bytes only") << 3;
}

void TestReceiveStore::shouldReadBackSpilledContentAsInMemory()
{
    QFETCH(int, kinds);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore spilled(spillingTo(directory.path()));
    ReceiveStore memory;
    QRandomGenerator random(13);
    for (int round = 1; round <= 4; ++round) {
        appendRandomly(random, spilled, memory, round * 8 * kSmallBudget, kinds);
        QTRY_VERIFY_WITH_TIMEOUT((spilled.takeWritten(), spilled.memoryBytes() < 2 * kSmallBudget),
                                 20000);
    }
    QVERIFY2(blocksOnDisk(spilled) > spilled.blockCount() / 2,
             "the oldest blocks stayed in memory");
    QVERIFY(spilled.diskBytes() > 0);
    QCOMPARE(spilled.spillError(), 0);
#ifdef Q_OS_UNIX
    QVERIFY2(QDir(directory.path()).isEmpty(), "the spill file has a name others can open");
#endif
    // Windows cannot unlink an open file: there the file keeps its name in the user's own cache
    // folder until it is removed on clear and at the end, which the test after this checks.

    QCOMPARE(spilled.length(), memory.length());
    QCOMPARE(spilled.blockCount(), memory.blockCount());
    for (int i = 0; i < memory.blockCount(); ++i) {
        QCOMPARE(spilled.blockInfo(i).start, memory.blockInfo(i).start);
        QCOMPARE(spilled.blockInfo(i).kind, memory.blockInfo(i).kind);
    }
    const QString all = memory.text();
    QVERIFY2(spilled.text() == all, "read back differs from what was appended");
    QVERIFY(spilled.equals(all));
    for (int i = 0; i < 300; ++i) {
        const qint64 from = random.bounded(all.size());
        const qint64 count = random.bounded(200000);
        QCOMPARE(spilled.mid(from, count), all.mid(from, count));
        QCOMPARE(spilled.unitAt(from), all[from].unicode());
        QCOMPARE(spilled.blockAt(from), memory.blockAt(from));
    }
}

void TestReceiveStore::shouldRemoveTheSpillFileOnClearAndAtTheEnd()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QRandomGenerator random(5);
    {
        ReceiveStore store(spillingTo(directory.path()));
        ReceiveStore ignored;
        appendRandomly(random, store, ignored, 8 * kSmallBudget, 0);
        QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), blocksOnDisk(store) > 0), 20000);
        QCOMPARE(openFilesIn(directory.path()), 1);

        store.clear();
        QTRY_COMPARE_WITH_TIMEOUT(openFilesIn(directory.path()), 0, 20000);
        QVERIFY(store.isEmpty());
        QCOMPARE(store.diskBytes(), 0);

        appendRandomly(random, store, ignored, 8 * kSmallBudget, 0);
        QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), blocksOnDisk(store) > 0), 20000);
        QCOMPARE(openFilesIn(directory.path()), 1);
        QVERIFY(store.equals(ignored.text().right(store.length())));
    }
    QCOMPARE(openFilesIn(directory.path()), 0);
    QVERIFY(QDir(directory.path()).isEmpty());
}

void TestReceiveStore::shouldDropTheOldestWithAMarkWhenTheFileFails_data()
{
    QTest::addColumn<QString>("spillPath");
    QTest::addColumn<QString>("spillDirectory");
    QTest::addColumn<QString>("reason");

    if (QFile::exists(QStringLiteral("/dev/full")))
        QTest::newRow("disk full") << QStringLiteral("/dev/full") << QString() << u"磁盘已满"_qs;
    // A directory that can't be made, under a file.
    QTest::newRow("unwritable") << QString() << QStringLiteral("file/cache") << u"无法写入磁盘"_qs;
}

void TestReceiveStore::shouldDropTheOldestWithAMarkWhenTheFileFails()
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
    while (store.memoryBytes() <= kSmallBudget + ReceiveStore::kTextBlockUnits)
        appendLines(1000);
    appendLines(1000);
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
    const qint64 kept = text.size() - mark.size();
    QCOMPARE(mark,
             QStringLiteral("[已丢弃较早的 %1 字节：%2]\n").arg(all.size() - kept).arg(reason));
    QVERIFY2(text.mid(mark.size()) == QString::fromLatin1(all.right(kept)),
             "the newest content is not intact");
    QVERIFY(kept >= kSmallBudget / 2);
    QCOMPARE(blocksOnDisk(store), 0);
    QCOMPARE(store.length(), text.size());
}

void TestReceiveStore::shouldResumeSpillingOnceTheFileCanBeWrittenAgain()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString blocker = directory.filePath(QStringLiteral("file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    ReceiveStore store(spillingTo(directory.filePath(QStringLiteral("file/cache"))));
    LineFeed feed{store, {}};
    while (!store.blockInfo(0).notice)
        feed.append(1000);
    QVERIFY(store.spillError() != 0);

    // The folder can be made now: spilling starts again while data keeps coming.
    QVERIFY(QFile::remove(blocker));
    QTRY_VERIFY_WITH_TIMEOUT((feed.append(1000), store.takeWritten(),
                              store.spillError() == 0 && blocksOnDisk(store) > 0),
                             30000);
    const QString notice = store.mid(0, store.blockInfo(0).length);
    for (int i = 0; i < 8 * kSmallBudget / 1000; ++i) {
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

void TestReceiveStore::shouldHoldTheMemoryBoundWhateverTheDiskSpeed_data()
{
    QTest::addColumn<bool>("stalled");
    QTest::newRow("slow, 2 ms a write") << false;
    QTest::newRow("stalled") << true;
}

void TestReceiveStore::shouldHoldTheMemoryBoundWhateverTheDiskSpeed()
{
    QFETCH(bool, stalled);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    auto diskMoves = std::make_shared<std::atomic<bool>>(!stalled);
    ReceiveStore::Options options = spillingTo(directory.path());
    options.spillHooks.beforeWrite = [diskMoves] {
        do
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        while (!*diskMoves);
        return 0;
    };
    ReceiveStore store(options);
    const auto release = qScopeGuard([diskMoves] { *diskMoves = true; });
    // One block over the bound at most, the one the writer has in hand.
    const qint64 bound = 2 * kSmallBudget + 2 * ReceiveStore::kTextBlockUnits;
    LineFeed feed{store, {}};
    qint64 most = 0;
    for (qint64 i = 0; i < 24 * kSmallBudget / 1000; ++i) {
        feed.append(1000);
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
    QCOMPARE(store.spillError(), 0);
}

void TestReceiveStore::shouldNeverGiveWhatTheFileCannotReadBackAsData()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    auto failing = std::make_shared<std::atomic<bool>>(false);
    ReceiveStore::Options options = spillingTo(directory.path());
    options.spillHooks.beforeRead = [failing] {
        return *failing ? EIO : 0;
    };
    ReceiveStore store(options);
    LineFeed feed{store, {}};
    while (store.length() < 16 * kSmallBudget) {
        feed.append(1000);
        QTRY_VERIFY_WITH_TIMEOUT(
            (store.takeWritten(), store.memoryBytes() <= store.memoryBudget() * 3 / 2), 20000);
    }
    QTRY_VERIFY_WITH_TIMEOUT((store.takeWritten(), blocksOnDisk(store) > 2), 20000);
    QVERIFY(store.readable(0, store.length()));
    const ReceiveSnapshot before = store.snapshot();
    *failing = true;

    // A save fails with the reason, whether it is the save that finds the file failing...
    QByteArray saved;
    QBuffer out(&saved);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString error;
    QVERIFY(!before.writeUtf8(out, {}, &error));
    QVERIFY2(error.startsWith(u"无法读取较早的 "_qs) && error.endsWith(qt_error_string(EIO)),
             qPrintable(error));

    // ...or a read before it. What was read shows no data, and says why.
    const qint64 oldLength = store.length();
    const QString shown = store.text();
    QVERIFY(!shown.contains(QLatin1Char('?')));
    QVERIFY(shown.startsWith(u"[无法读取较早的 "_qs));
    QVERIFY(!store.readable(0, 1, &error));
    QVERIFY2(error.startsWith(u"无法读取较早的 "_qs), qPrintable(error));
    QVERIFY(store.readable(oldLength - 10, 10));
    QVERIFY(!store.snapshot().writeUtf8(out, {}, &error));

    // Then it gives way to one notice in which the rest moves up, all of it still intact.
    ReceiveStore::Replacement replacement;
    QVERIFY(store.takeReplacement(&replacement));
    QCOMPARE(replacement.at, 0);
    QCOMPARE(store.length(), oldLength - replacement.removed + replacement.inserted);
    const QString text = store.text();
    QCOMPARE(store.length(), text.size());
    const QString wrong =
        checkedNotices(text, feed.all, qt_error_string(EIO), u"无法读取较早的"_qs);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(!store.readable(0, 1));
    QVERIFY(!store.snapshot().writeUtf8(out, {}, &error));
    QVERIFY2(error.startsWith(u"无法读取较早的 "_qs), qPrintable(error));
}

void TestReceiveStore::shouldDropWholeCharactersAndCountThemExactly_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("x and an emoji") << u"x😀"_qs;
    QTest::newRow("mixed") << u"line é 中文 😀 ok\r\n"_qs;
}

void TestReceiveStore::shouldDropWholeCharactersAndCountThemExactly()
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

void TestReceiveStore::shouldGiveUpTheOldestForAMarkWhenMemoryRunsOut()
{
    ReceiveStore store;
    const QByteArray bytes(ReceiveStore::kHexBlockBytes, '\x41');
    for (int i = 0; i < 8; ++i)
        store.appendHex(bytes);
    store.appendText(QStringLiteral("newest"));
    const qint64 before = store.length();
    store.relieveMemory();

    ReceiveStore::Replacement replacement;
    QVERIFY(store.takeReplacement(&replacement));
    QVERIFY(!store.takeReplacement(&replacement));
    QCOMPARE(replacement.at, 0);
    QVERIFY(replacement.removed > 0);
    QCOMPARE(store.length(), before - replacement.removed + replacement.inserted);
    const QString text = store.text();
    QVERIFY2(text.startsWith(u"[已丢弃较早的 "_qs) && text.contains(u"字节：内存不足]\n"_qs),
             qPrintable(text.left(60)));
    QVERIFY(text.endsWith(QStringLiteral("41 newest")));
}

void TestReceiveStore::shouldSaveExactlyTheTextAsItWasAtTheSnapshot()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    ReceiveStore store(spillingTo(directory.path()));
    ReceiveStore memory;
    QRandomGenerator random(21);
    appendRandomly(random, store, memory, 16 * kSmallBudget, 0);
    // A pair split between blocks, and a lone high surrogate at the very end.
    store.appendText(QString(int(ReceiveStore::kTextBlockUnits) * 2 - 1, QChar(0x4E2D))
                     + QChar(0xD83D));
    store.appendText(QString(QChar(0xDE00)) + QChar(0xD83D));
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
    QCOMPARE(lastProgress, snapshot.length());
    QVERIFY2(saved == expected.toUtf8(), "the file differs from the text copied whole");
}

void TestReceiveStore::shouldKeepASnapshotWholeThroughADrop_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("hex") << 0;
    QTest::newRow("latin-1") << 1;
    QTest::newRow("utf-16") << 2;
}

// What a drop gives up has its pages handed back early; a snapshot that still holds the same
// data must read it as it was.
void TestReceiveStore::shouldKeepASnapshotWholeThroughADrop()
{
    QFETCH(int, kind);
    ReceiveStore store;
    QRandomGenerator random(5);
    for (int i = 0; i < 8; ++i) {
        QByteArray bytes(ReceiveStore::kHexBlockBytes, Qt::Uninitialized);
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

void TestReceiveStore::shouldReportAFailedSave()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    ReceiveStore store;
    for (int i = 0; i < 64; ++i)
        store.appendHex(QByteArray(ReceiveStore::kHexBlockBytes, '\x7F'));
    QFile full(QStringLiteral("/dev/full"));
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QString error;
    QVERIFY(!store.snapshot().writeUtf8(full, {}, &error));
    QVERIFY2(!error.isEmpty(), "a failed save gives no reason");

    QByteArray saved;
    QBuffer out(&saved);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(!store.snapshot().writeUtf8(
        out, [](qint64) { return false; }, &error));
    QVERIFY(error.isEmpty());
}

QTEST_GUILESS_MAIN(TestReceiveStore)
#include "tst_receivestore.moc"
