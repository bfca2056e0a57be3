/*
 * Starts the board executable as a child process and talks to it through the device path it
 * prints. startBoard takes that path from the first line of standard output, BoardPort opens it
 * and gathers what arrives, and the tests compare those bytes with what they wrote. A test that
 * started a board ends with stopBoardCleanly, which checks the exit on SIGTERM, while cleanup
 * kills a board that an early return left running. The tests for --help and an unknown option need
 * no port and start the process directly.
 */
#include "board/virtualboard.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Limits a single wait, not a whole test: startBoard can spend it once on the start and again on
// each wait for output.
constexpr int kWaitMs = 10000;
constexpr int kReadSliceMs = 100;
// The clock test expects this code to come back as 2011-03-06 09:05, a Sunday.
constexpr char kTimeCode[] = "2011030609050307";

// The device end of a running board, opened the way a terminal program opens a serial port.
class BoardPort
{
public:
    BoardPort() = default;
    ~BoardPort() { close(); }
    BoardPort(const BoardPort &) = delete;
    BoardPort &operator=(const BoardPort &) = delete;

    [[nodiscard]] bool open(const QByteArray &path, QString *error)
    {
        // O_NOCTTY keeps the device from becoming the test's controlling terminal. O_NONBLOCK
        // makes a read or write return at once, so neither can outlast the time limit in
        // readUntil.
        m_fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            *error =
                QStringLiteral("open %1: %2")
                    .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        // Raw mode turns off the terminal's own echo, line buffering and CR/NL translation.
        // Without it an echoed byte might come from the terminal layer instead of the board. When
        // a step below fails, the descriptor stays in m_fd and the destructor closes it.
        termios attributes{};
        if (::tcgetattr(m_fd, &attributes) != 0) {
            *error = QStringLiteral("tcgetattr: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        ::cfmakeraw(&attributes);
        if (::tcsetattr(m_fd, TCSANOW, &attributes) != 0) {
            *error = QStringLiteral("tcsetattr: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        return true;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    [[nodiscard]] bool write(const QByteArray &bytes)
    {
        // A partial write counts as failure too, so true means the terminal took all the bytes.
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `done` holds for everything read so far, or kWaitMs pass. Returns the bytes.
    QByteArray readUntil(const std::function<bool(const QByteArray &)> &done,
                         qsizetype keepAtMost = -1)
    {
        QElapsedTimer waited;
        waited.start();
        // The condition is tried before any read, on bytes kept from earlier calls, so a call can
        // return without reading. Call forget() first when old bytes must not count.
        while (!done(m_received) && waited.elapsed() < kWaitMs) {
            pollfd port{m_fd, POLLIN, 0};
            // The short slice brings the loop back to check the clock, so a silent board delays
            // the return by about 100 ms at most.
            if (::poll(&port, 1, kReadSliceMs) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                m_received.append(buffer, n);
            // Drops the oldest bytes, so `done` sees only the tail. With a limit of 65536, a full
            // buffer and a read of 4096 give 69632, and the first 4096 go. The limit must exceed
            // the length of what `done` looks for; -1 keeps everything.
            if (keepAtMost > 0 && m_received.size() > keepAtMost)
                m_received.remove(0, m_received.size() - keepAtMost);
        }
        // Running out of time returns the bytes as well, so callers have to check the result
        // themselves.
        return m_received;
    }

    QByteArray readExactly(qsizetype count)
    {
        // Can return more than `count` when one read brings extra bytes; an exact comparison by
        // the caller then fails.
        return readUntil([count](const QByteArray &r) { return r.size() >= count; });
    }

    void forget() { m_received.clear(); }

private:
    int m_fd = -1;
    QByteArray m_received;
};

} // namespace

// The ostrel-board executable on a real pseudo-terminal, as the terminal program meets it.
class TestBoardProcess : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void shouldGreetAndEchoTimeCode();
    void shouldKeepServingWhenThePortIsReopened();
    void shouldSendClockLinesRunningFromTheTimeCode();
    void shouldStillEchoWhileFlooding();
    void shouldPrintUsageForHelp();
    void shouldRefuseUnknownOption();

private:
    [[nodiscard]] bool startBoard(const QStringList &arguments, QByteArray *devicePath);
    void stopBoardCleanly();

    // Shared by all tests. QProcess refuses to start while a process is running, so each test must
    // leave it stopped.
    QProcess m_board;
};

bool TestBoardProcess::startBoard(const QStringList &arguments, QByteArray *devicePath)
{
    m_board.setProgram(QStringLiteral(OSTREL_BOARD_EXECUTABLE));
    m_board.setArguments(arguments);
    m_board.start();
    if (!m_board.waitForStarted(kWaitMs))
        return false;
    // One wait may deliver only part of the line, so it goes on until a line end has arrived.
    while (!m_board.canReadLine()) {
        if (!m_board.waitForReadyRead(kWaitMs))
            return false;
    }
    *devicePath = m_board.readLine().trimmed();
    return devicePath->startsWith("/dev/");
}

void TestBoardProcess::stopBoardCleanly()
{
    m_board.terminate();
    // A process killed by the signal itself would be reported as CrashExit, so the checks below
    // pass only if the board handles SIGTERM and exits with 0.
    QVERIFY2(m_board.waitForFinished(kWaitMs), "the board should end on SIGTERM");
    QCOMPARE(m_board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_board.exitCode(), 0);
}

void TestBoardProcess::cleanup()
{
    if (m_board.state() != QProcess::NotRunning) {
        m_board.kill();
        m_board.waitForFinished(kWaitMs);
    }
}

void TestBoardProcess::shouldGreetAndEchoTimeCode()
{
    QByteArray path;
    QVERIFY2(startBoard({}, &path), qPrintable(m_board.readAllStandardError()));
    BoardPort port;
    QString error;
    QVERIFY2(port.open(path, &error), qPrintable(error));

    // sizeof counts the closing NUL, hence the minus one.
    QCOMPARE(port.readExactly(qsizetype(sizeof ostrel::board::kGreeting) - 1),
             QByteArray(ostrel::board::kGreeting));
    port.forget();

    QVERIFY(port.write(kTimeCode));
    QCOMPARE(port.readExactly(16), QByteArray(kTimeCode));

    stopBoardCleanly();
}

void TestBoardProcess::shouldKeepServingWhenThePortIsReopened()
{
    QByteArray path;
    QVERIFY2(startBoard({}, &path), qPrintable(m_board.readAllStandardError()));
    QString error;
    {
        // The inner scope closes this port before the second one opens.
        BoardPort first;
        QVERIFY2(first.open(path, &error), qPrintable(error));
        QVERIFY(first.readUntil([](const QByteArray &r) { return r.endsWith("\r\n"); })
                    .endsWith("\r\n"));
        // Half a time code, then the port goes away: what arrives later starts afresh.
        QVERIFY(first.write("20110306"));
    }

    BoardPort second;
    QVERIFY2(second.open(path, &error), qPrintable(error));
    QVERIFY(second.write("x"));
    QVERIFY(second.write(kTimeCode));
    const QByteArray expected = QByteArray("x") + kTimeCode;
    // Only the end is compared, so a greeting or a late echo ahead of it doesn't matter.
    const QByteArray received =
        second.readUntil([&expected](const QByteArray &r) { return r.endsWith(expected); });
    QVERIFY2(received.endsWith(expected), received.constData());

    stopBoardCleanly();
}

void TestBoardProcess::shouldSendClockLinesRunningFromTheTimeCode()
{
    QByteArray path;
    QVERIFY2(startBoard({QStringLiteral("--clock")}, &path),
             qPrintable(m_board.readAllStandardError()));
    BoardPort port;
    QString error;
    QVERIFY2(port.open(path, &error), qPrintable(error));

    QVERIFY(port.write(kTimeCode));
    // The code's own echo comes first; the next clock lines then run from the code's time.
    const QRegularExpression setLine(QStringLiteral("2011-03-06 09:05:0\\d 周日\\r\\n"));
    // The last digit of the seconds is left open, so a line sent a few seconds after the code
    // still matches. A character cut at the end of a read decodes wrongly for now and is whole
    // again after the next read.
    const QByteArray received = port.readUntil(
        [&setLine](const QByteArray &r) { return setLine.match(QString::fromUtf8(r)).hasMatch(); });
    QString text = QString::fromUtf8(received);
    // Reads can stop inside a line; only whole lines are checked.
    text.truncate(text.lastIndexOf(QLatin1String("\r\n")) + 2);
    QVERIFY2(setLine.match(text).hasMatch(), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String(kTimeCode)), qPrintable(text));

    const QRegularExpression anyClockLine(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 周[一二三四五六日]$"));
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (QString line : lines) {
        // The echo has no line end of its own and can share a line with clock output. Taking it
        // out leaves either a whole clock line or nothing.
        line.remove(QLatin1String(kTimeCode));
        if (line.isEmpty() || line == QLatin1String("Ostrel virtual board ready"))
            continue;
        QVERIFY2(anyClockLine.match(line).hasMatch(), qPrintable(line));
    }

    stopBoardCleanly();
}

void TestBoardProcess::shouldStillEchoWhileFlooding()
{
    QByteArray path;
    QVERIFY2(startBoard({QStringLiteral("--flood"), QStringLiteral("text")}, &path),
             qPrintable(m_board.readAllStandardError()));
    BoardPort port;
    QString error;
    QVERIFY2(port.open(path, &error), qPrintable(error));

    const QByteArray flood = port.readUntil([](const QByteArray &r) { return r.size() > 65536; });
    QVERIFY2(flood.contains("flood 0000000100 "), "the flood should number its lines");

    // A marker the flood text never contains, so its echo can be told apart.
    const QByteArray marker("<echo check>");
    QVERIFY(port.write(marker));
    // 65536 bytes is far more than the 12 of the marker, so a marker split over two reads is still
    // found while the flood can't pile up in memory.
    constexpr qsizetype kKeepBytes = 1 << 16;
    const QByteArray received =
        port.readUntil([&marker](const QByteArray &r) { return r.contains(marker); }, kKeepBytes);
    QVERIFY2(received.contains(marker), "the board should echo while it floods");

    stopBoardCleanly();
}

void TestBoardProcess::shouldPrintUsageForHelp()
{
    // startBoard would not do here, as it waits for a device path.
    m_board.start(QStringLiteral(OSTREL_BOARD_EXECUTABLE), {QStringLiteral("--help")});
    QVERIFY(m_board.waitForFinished(kWaitMs));

    QCOMPARE(m_board.exitCode(), 0);
    QVERIFY(m_board.readAllStandardOutput().startsWith("Usage: ostrel-board"));
}

void TestBoardProcess::shouldRefuseUnknownOption()
{
    m_board.start(QStringLiteral(OSTREL_BOARD_EXECUTABLE), {QStringLiteral("--turbo")});
    QVERIFY(m_board.waitForFinished(kWaitMs));

    QCOMPARE(m_board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_board.exitCode(), 2);
    // Standard output is where startBoard looks for the device path, so a refusal must leave it
    // empty and explain itself on standard error.
    QVERIFY(m_board.readAllStandardOutput().isEmpty());
    const QByteArray stderrText = m_board.readAllStandardError();
    QVERIFY2(stderrText.contains("--turbo") && stderrText.contains("Usage: ostrel-board"),
             stderrText.constData());
}

QTEST_GUILESS_MAIN(TestBoardProcess)
#include "tst_boardprocess.moc"
