#include "core/files/runninglog.h"
#include "core/files/systemreason.h"
#include "core/texts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace ostrel;

// The running log: bytes exactly as handed over, appended to what the file held, and a failing
// file that stops the log with the system's reason.
class TestRunningLog : public QObject
{
    Q_OBJECT
private slots:
    void shouldAppendExactlyTheBytesToWhatTheFileHeld();
    void shouldReachTheFileWhileRunning();
    void shouldStopWithTheSystemsReasonWhenTheFileFails_data();
    void shouldStopWithTheSystemsReasonWhenTheFileFails();
    void shouldRefuseAFileThatCannotBeOpened_data();
    void shouldRefuseAFileThatCannotBeOpened();
    void shouldStopRatherThanGrowWhenTheDiskFallsBehind();
    void shouldStopAtOnceWhileAWriteHangs();
    void shouldLetTheProgramEndWhileAWriteHangs();
};

namespace {

constexpr int kWaitMs = 10000;

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Every byte value, invalid UTF-8 and NUL among them.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes + QByteArray("\xC3\x28\xFF\x00\xE4\xBD", 6);
}

#ifdef Q_OS_UNIX
// A named pipe held open for reading, so a log's open doesn't wait for a reader; nothing reads
// unless the test does.
struct StalledPipe
{
    QTemporaryDir dir;
    QByteArray path = QFile::encodeName(dir.filePath(u"stalled"_qs));
    int reader = dir.isValid() && ::mkfifo(path.constData(), 0600) == 0
                     ? ::open(path.constData(), O_RDWR | O_NONBLOCK)
                     : -1;

    StalledPipe() = default;
    StalledPipe(const StalledPipe &) = delete;
    StalledPipe &operator=(const StalledPipe &) = delete;
    ~StalledPipe()
    {
        if (reader >= 0)
            ::close(reader);
    }
    QString name() const { return QFile::decodeName(path); }
};

// Descriptors of this process open on path.
int openDescriptorsOn(const QByteArray &path)
{
    struct stat target = {};
    if (::stat(path.constData(), &target) != 0)
        return -1;
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
            ++count;
    }
    return count;
}
#endif

} // namespace

void TestRunningLog::shouldAppendExactlyTheBytesToWhatTheFileHeld()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"接收日志.txt"_qs);
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier run\n");
    }
    RunningLog log;
    QByteArray expected("earlier run\n");
    for (int run = 0; run < 2; ++run) {
        QVERIFY2(log.start(path), qPrintable(log.errorString()));
        QVERIFY(log.isRunning());
        for (int i = 0; i < 50; ++i) {
            const QByteArray chunk = everyByte().left(1 + (i * 37) % 262);
            log.append(chunk);
            expected += chunk;
        }
        // One read larger than the log hands over at a time.
        const QByteArray large = everyByte().repeated(10000 + run);
        log.append(large);
        expected += large;
        QVERIFY2(log.stop(), qPrintable(log.errorString()));
        QVERIFY(!log.isRunning());
        log.append("after the stop");
        // The writer writes what waited on its own, and the next run's bytes after it.
        QTRY_COMPARE_WITH_TIMEOUT(contents(path), expected, kWaitMs);
    }
}

void TestRunningLog::shouldReachTheFileWhileRunning()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"log.txt"_qs);
    RunningLog log;
    QVERIFY(log.start(path));
    log.append(everyByte());
    QTRY_COMPARE_WITH_TIMEOUT(contents(path), everyByte(), kWaitMs);
    log.append("more");
    QTRY_COMPARE_WITH_TIMEOUT(contents(path), everyByte() + "more", kWaitMs);
    QVERIFY(log.isRunning());
}

void TestRunningLog::shouldStopWithTheSystemsReasonWhenTheFileFails_data()
{
    QTest::addColumn<bool>("full"); // the disk is full; otherwise the file is removed
    QTest::addColumn<int>("reason");
    if (QFile::exists(u"/dev/full"_qs))
        QTest::newRow("disk full") << true << ENOSPC;
    QTest::newRow("file removed") << false << ENOENT;
}

void TestRunningLog::shouldStopWithTheSystemsReasonWhenTheFileFails()
{
#ifndef Q_OS_UNIX
    QSKIP("A file open for writing can't be removed here, and there is no full device.");
#endif
    QFETCH(bool, full);
    QFETCH(int, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = full ? u"/dev/full"_qs : dir.filePath(u"log.txt"_qs);
    RunningLog log;
    QSignalSpy failed(&log, &RunningLog::failed);
    QVERIFY(failed.isValid());
    QVERIFY(log.start(path));
    log.append("first");
    if (!full) {
        QTRY_COMPARE_WITH_TIMEOUT(contents(path), QByteArray("first"), kWaitMs);
        QVERIFY(QFile::remove(path));
    }
    // Appends go on meanwhile and are turned away once it has failed, and it fails once.
    QDeadlineTimer deadline(kWaitMs);
    while (failed.isEmpty() && !deadline.hasExpired()) {
        log.append("more");
        QTest::qWait(10);
    }
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), path);
    QCOMPARE(failed.at(0).at(1).toString(), systemReason(reason));
    QCOMPARE(log.errorString(), systemReason(reason));
    QVERIFY(!log.isRunning());
    log.append("after");
    QTest::qWait(50);
    QCOMPARE(failed.size(), 1);
    QVERIFY(log.stop());
    QVERIFY(!QFile::exists(dir.filePath(u"log.txt"_qs)));
}

void TestRunningLog::shouldRefuseAFileThatCannotBeOpened_data()
{
    QTest::addColumn<bool>("pipe"); // a named pipe nobody reads; otherwise a missing folder
    QTest::addColumn<int>("reason");
    QTest::newRow("missing folder") << false << ENOENT;
#ifdef Q_OS_UNIX
    QTest::newRow("pipe nobody reads") << true << ENXIO;
#endif
}

void TestRunningLog::shouldRefuseAFileThatCannotBeOpened()
{
    QFETCH(bool, pipe);
    QFETCH(int, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(u"no such folder/log.txt"_qs);
#ifdef Q_OS_UNIX
    if (pipe) {
        path = dir.filePath(u"pipe"_qs);
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
#endif
    RunningLog log;
    // A pipe would otherwise wait for a reader here, for ever.
    QVERIFY(!log.start(path));
#ifdef Q_OS_UNIX
    QCOMPARE(log.errorString(), systemReason(reason));
#else
    Q_UNUSED(pipe);
    Q_UNUSED(reason);
    QVERIFY(!log.errorString().isEmpty());
#endif
    QVERIFY(!log.isRunning());
}

// A pipe nobody reads stands in for a disk that has stalled: what waits for it stays bounded,
// and the log says why it stopped once the writer gets going again.
void TestRunningLog::shouldStopRatherThanGrowWhenTheDiskFallsBehind()
{
#ifndef Q_OS_UNIX
    QSKIP("Needs a named pipe.");
#else
    StalledPipe pipe;
    QVERIFY(pipe.reader >= 0);
    RunningLog log;
    QSignalSpy failed(&log, &RunningLog::failed);
    QVERIFY(log.start(pipe.name()));
    const QByteArray chunk(1024 * 1024, 'x');
    for (qint64 given = 0; given <= 2 * RunningLog::kMaxPendingBytes; given += chunk.size())
        log.append(chunk);
    QVERIFY(failed.isEmpty());
    QDeadlineTimer deadline(kWaitMs);
    char drain[65536];
    while (failed.isEmpty() && !deadline.hasExpired()) {
        while (::read(pipe.reader, drain, sizeof drain) > 0) {
        }
        QTest::qWait(1);
    }
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), u"写入速度跟不上接收速度"_qs);
    QVERIFY(!log.isRunning());
#endif
}

// A pipe whose reader has stopped stands in for a hung network drive: the stop returns while
// the write still hangs, says what was not written, and the writer ends once the write returns.
void TestRunningLog::shouldStopAtOnceWhileAWriteHangs()
{
#ifndef Q_OS_UNIX
    QSKIP("Needs a named pipe to hang a write on.");
#else
    StalledPipe pipe;
    QVERIFY(pipe.reader >= 0);
    RunningLog log;
    QVERIFY(log.start(pipe.name()));
    const QByteArray chunk(4 * 1024 * 1024, 'x');
    log.append(chunk);
    // Long enough for the writer to fill the pipe and hang in its write.
    QTest::qWait(3 * RunningLog::kHungWriteMs);
    log.append(chunk);
    QVERIFY(!log.stop());
    QVERIFY(!log.isRunning());
    QCOMPARE(log.errorString(), texts::logAbandonedReason(2 * chunk.size()));
    // Nothing was read meanwhile: the writer still hangs, and the event loop goes on.
    QCOMPARE(openDescriptorsOn(pipe.path), 2);
    QTimer tick;
    QSignalSpy ticked(&tick, &QTimer::timeout);
    tick.start(10);
    QVERIFY(ticked.wait(kWaitMs));
    // Once the reader drains the pipe the write returns, and the file is closed.
    const auto drainedAndClosed = [&] {
        char drain[65536];
        [[maybe_unused]] const ssize_t taken = ::read(pipe.reader, drain, sizeof drain);
        return openDescriptorsOn(pipe.path) == 1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(drainedAndClosed(), kWaitMs);
#endif
}

// The program ends as it would with nothing logged, though its writer never gets to finish.
void TestRunningLog::shouldLetTheProgramEndWhileAWriteHangs()
{
#ifndef OSTREL_HUNG_LOG_EXIT
    QSKIP("Needs a named pipe.");
#else
    StalledPipe pipe;
    QVERIFY(pipe.reader >= 0);
    QProcess program;
    program.start(QStringLiteral(OSTREL_HUNG_LOG_EXIT), {pipe.name()});
    QVERIFY2(program.waitForFinished(kWaitMs), "the program did not end while its log hung");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray("ending\n"));
    // Nothing read the pipe meanwhile: only what its buffer took went in.
    char drain[65536];
    qint64 read = 0;
    for (ssize_t n = 0; (n = ::read(pipe.reader, drain, sizeof drain)) > 0;)
        read += n;
    QVERIFY(read < 8 * 1024 * 1024);
#endif
}

QTEST_MAIN(TestRunningLog)
#include "tst_runninglog.moc"
