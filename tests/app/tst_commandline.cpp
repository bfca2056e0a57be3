/*
 * Tests the option parser directly, then finding, starting and stopping the virtual board as a
 * child process, and last the terminal program itself, run as a child and judged by its exit code
 * and output. Most boards here are shell scripts written into a temporary directory, so that a
 * test decides how its board behaves; one test starts the real board and talks to it through a
 * port. A function ending in _data fills the table whose rows Qt Test feeds, one run per row, to
 * the slot of the same name without that ending.
 */
#include "app/commandline.h"
#include "app/virtualboardprocess.h"
#include "core/port/comm1.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

using namespace ostrel;

namespace {

// An upper limit, not a delay: the waits that use it end as soon as their condition holds.
constexpr int kWaitMs = 10000;

// The script becomes the body of a /bin/sh file; with none given the file just exits with status
// 0. A QVERIFY that fails in here marks the test as failed but returns from this helper only, so
// the caller's body runs on.
void makeExecutable(const QString &path, const QByteArray &script = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script + "\n");
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

} // namespace

// The program's options, and the virtual board that one of them starts.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void shouldReadOptions_data();
    void shouldReadOptions();
    void shouldFindBoardBesideProgramThenBelowThenOnPath();
    void shouldStartBoardAsComOneAndStopIt();
    void shouldWaitForASlowBoardVisibly();
    void shouldSayHowABoardWithoutAPathEnded_data();
    void shouldSayHowABoardWithoutAPathEnded();
    void shouldAnswerHelpAndVersionWithoutDisplay_data();
    void shouldAnswerHelpAndVersionWithoutDisplay();
    void shouldRefuseOtherArguments_data();
    void shouldRefuseOtherArguments();
};

void TestCommandLine::shouldReadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<bool>("virtualBoard");
    // Empty means that no error at all may be reported; otherwise a piece of text the error has to
    // contain.
    QTest::addColumn<QString>("errorMentions");

    QTest::newRow("none") << QStringList{} << false << false << false << QString();
    QTest::newRow("--help") << QStringList{"--help"} << true << false << false << QString();
    QTest::newRow("-h") << QStringList{"-h"} << true << false << false << QString();
    QTest::newRow("--version") << QStringList{"--version"} << false << true << false << QString();
    QTest::newRow("-v") << QStringList{"-v"} << false << true << false << QString();
    QTest::newRow("--virtual-board")
        << QStringList{"--virtual-board"} << false << false << true << QString();
    // An error doesn't undo what was read before it: virtualBoard is still set from the first
    // argument.
    QTest::newRow("unknown option")
        << QStringList{"--virtual-board", "--turbo"} << false << false << true << "--turbo";
    QTest::newRow("a port as argument") << QStringList{"COM3"} << false << false << false << "COM3";
    // The option takes no value, so the whole argument is refused and virtualBoard stays false.
    QTest::newRow("a value for the option")
        << QStringList{"--virtual-board=yes"} << false << false << false << "--virtual-board=yes";
    // Covers Qt options with one dash and two, with the value as the next argument, after an
    // equals sign, or absent. The parser has to step over "offscreen" and "fusion" as values and
    // still find the option at the end.
    QTest::newRow("Qt's own options pass")
        << QStringList{"-platform",      "offscreen", "--style",
                       "fusion",         "-reverse",  "-qwindowgeometry=640x480",
                       "--virtual-board"}
        << false << false << true << QString();
    // Here --help is the value of -display and COM3 that of -title, so the one asks for no help
    // and the other is no stray argument.
    QTest::newRow("the value of a Qt option is not ours")
        << QStringList{"-display", "--help", "-title", "COM3"} << false << false << false
        << QString();
    QTest::newRow("a Qt option without its value")
        << QStringList{"--virtual-board", "-platform"} << false << false << true << "-platform";
    // Differs from a known Qt option by one letter at the end, so comparing only the beginning of
    // the name would let it pass.
    QTest::newRow("not Qt's either")
        << QStringList{"-platforms"} << false << false << false << "-platforms";
}

void TestCommandLine::shouldReadOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(bool, virtualBoard);
    QFETCH(QString, errorMentions);

    const CommandLine parsed = parseCommandLine(arguments);
    QCOMPARE(parsed.help, help);
    QCOMPARE(parsed.version, version);
    QCOMPARE(parsed.virtualBoard, virtualBoard);
    if (errorMentions.isEmpty())
        QCOMPARE(parsed.error, QString());
    else
        QVERIFY2(parsed.error.contains(errorMentions), qPrintable(parsed.error));
}

// The executables are added from the lowest rank to the highest and none is removed, so each
// lookup has to prefer the newest over those found before.
void TestCommandLine::shouldFindBoardBesideProgramThenBelowThenOnPath()
{
    QTemporaryDir program;
    QTemporaryDir onPath;
    QVERIFY(program.isValid() && onPath.isValid());
    // The old PATH is captured as the guard is made, before the next line changes it, and is put
    // back even when a failed check returns early.
    const auto restorePath =
        qScopeGuard([savedPath = qgetenv("PATH")] { qputenv("PATH", savedPath); });
    // Only the temporary directory is left on PATH, so a board installed on the machine can't be
    // found by accident.
    qputenv("PATH", QFile::encodeName(onPath.path()));

    QCOMPARE(VirtualBoardProcess::findExecutable(program.path()), QString());
    makeExecutable(onPath.filePath("ostrel-board"));
    QCOMPARE(VirtualBoardProcess::findExecutable(program.path()), onPath.filePath("ostrel-board"));
    QVERIFY(QDir(program.path()).mkdir("board"));
    makeExecutable(program.filePath("board/ostrel-board"));
    QCOMPARE(VirtualBoardProcess::findExecutable(program.path()),
             program.filePath("board/ostrel-board"));
    makeExecutable(program.filePath("ostrel-board"));
    QCOMPARE(VirtualBoardProcess::findExecutable(program.path()), program.filePath("ostrel-board"));
}

void TestCommandLine::shouldStartBoardAsComOneAndStopIt()
{
    // Kept outside the block, since it is needed after the board object is destroyed: its
    // destructor is what has to stop the process.
    qint64 pid = 0;
    {
        VirtualBoardProcess board;
        QString error;
        QVERIFY2(board.start(QStringLiteral(OSTREL_BOARD_EXECUTABLE), &error), qPrintable(error));
        pid = board.processId();
        QVERIFY(pid > 0);
        QVERIFY2(board.devicePath().startsWith("/dev/"), qPrintable(board.devicePath()));

        // The port the terminal opens is the board: it greets and echoes.
        const QString device = board.devicePath();
        Comm1Options options;
        // Whatever port number is asked for, the answer is the board's device, so the port's
        // default number will do.
        options.portResolver = [device](int) {
            return PortDevice{device, {}};
        };
        Comm1 comm(std::move(options));
        QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
        comm.setInputMode(Comm1::InputModeBinary);
        QByteArray got;
        // Declared after the buffer and the port, so it is destroyed before them and takes the
        // connection along: no late event can reach a buffer that is gone.
        QObject context;
        QObject::connect(&comm, &Comm1::onComm, &context, [&] {
            if (comm.commEvent() == Comm1::kEventReceive)
                got += comm.input().bytes;
        });
        QTRY_VERIFY_WITH_TIMEOUT(got.contains("Ostrel virtual board ready"), kWaitMs);
        // The greeting is dropped, so that what is found next can only have come after it.
        got.clear();
        QVERIFY(comm.setOutput(QByteArray("ping")));
        QTRY_VERIFY_WITH_TIMEOUT(got.contains("ping"), kWaitMs);
        QVERIFY(comm.setPortOpen(false));
    }
    // Gone, and reaped: no such process any more.
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    // Signal 0 sends nothing and only asks whether the process exists. One that had ended but was
    // never waited for would still be found, so ESRCH proves both.
    QCOMPARE(errno, ESRCH);
}

void TestCommandLine::shouldWaitForASlowBoardVisibly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fake = dir.filePath("ostrel-board");
    // With exec the sleep takes over the shell's process, so stopping the child ends it too; a
    // sleep started by the shell could outlive it.
    makeExecutable(fake, "sleep 1; echo /dev/pts/slow; exec sleep 60");
    VirtualBoardProcess board;
    int waited = 0;
    QString error;
    QVERIFY2(board.start(fake, &error, [&] { ++waited; }), qPrintable(error));
    QCOMPARE(board.devicePath(), QStringLiteral("/dev/pts/slow"));
    // The script is silent for a second, so the callback has to come repeatedly during the wait,
    // not just once at its start.
    QVERIFY2(waited > 1, "the wait was not handed to the window to show");
}

void TestCommandLine::shouldSayHowABoardWithoutAPathEnded_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("reason");
    const QString noPath = u"没有给出串口设备的路径"_qs;
    QTest::newRow("exits at once with a status")
        << QByteArray("exit 3") << u"已退出（退出码 3）"_qs;
    QTest::newRow("exits at once, successfully")
        << QByteArray("exit 0") << u"已退出（退出码 0）"_qs;
    // The shell puts its own process number for $$, so the child itself dies of the signal and has
    // no exit status to report.
    QTest::newRow("killed") << QByteArray("kill -KILL $$") << u"因信号 9 而终止"_qs;
    // This board and the next are still running when they are given up, so there is no ending to
    // tell and the reason is just the closing words of the message.
    QTest::newRow("prints something else") << QByteArray("echo ready; exec sleep 60") << noPath;
    QTest::newRow("prints nothing") << QByteArray("exec sleep 60") << noPath;
}

void TestCommandLine::shouldSayHowABoardWithoutAPathEnded()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fake = dir.filePath("ostrel-board");
    makeExecutable(fake, script);
    // start() fails here, so the callback during the wait is the chance to learn the process
    // number. It stays 0 if the callback never ran, and the check at the end is then skipped.
    qint64 pid = 0;
    {
        VirtualBoardProcess board;
        QString error;
        QVERIFY(!board.start(fake, &error, [&] { pid = board.processId(); }));
        // The message begins with the program that was tried, then says how it ended.
        QVERIFY2(error.startsWith(fake) && error.contains(reason), qPrintable(error));
        QVERIFY2(error.endsWith(u"没有给出串口设备的路径"_qs), qPrintable(error));
        QCOMPARE(board.devicePath(), QString());
    }
    // A board left running is stopped, not left behind.
    if (pid > 0)
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) == -1 && errno == ESRCH, kWaitMs);
}

void TestCommandLine::shouldAnswerHelpAndVersionWithoutDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("starts");
    QTest::newRow("--help") << "--help" << QByteArray("Usage: ostrel-terminal [--virtual-board]");
    QTest::newRow("-h") << "-h" << QByteArray("Usage: ostrel-terminal [--virtual-board]");
    // Stops at the space after the name, so a new version number needs no change here.
    QTest::newRow("--version") << "--version" << QByteArray("ostrel-terminal ");
    QTest::newRow("-v") << "-v" << QByteArray("ostrel-terminal ");
}

void TestCommandLine::shouldAnswerHelpAndVersionWithoutDisplay()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, starts);

    QProcess terminal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A platform plugin that can't start would end the program: help must not need one.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    terminal.setProcessEnvironment(environment);
    terminal.start(QStringLiteral(OSTREL_TERMINAL_EXECUTABLE), {option});
    QVERIFY(terminal.waitForFinished(kWaitMs));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(terminal.exitStatus(), QProcess::NormalExit);
    QCOMPARE(terminal.exitCode(), 0);
    const QByteArray out = terminal.readAllStandardOutput();
    QVERIFY2(out.startsWith(starts), out.constData());
    if (option.startsWith("--help") || option == "-h")
        QVERIFY(out.contains("--virtual-board") && out.contains("--version"));
}

void TestCommandLine::shouldRefuseOtherArguments_data()
{
    QTest::addColumn<QString>("argument");
    // False takes the display away from the program; true gives it Qt's offscreen platform, which
    // needs no screen either.
    QTest::addColumn<bool>("display");
    QTest::newRow("unknown option") << "--turbo" << true;
    QTest::newRow("positional") << "COM1" << true;
    // Without one, the GUI would abort the program before it could judge anything.
    QTest::newRow("unknown option without a display") << "--bogus" << false;
    QTest::newRow("a Qt option without its value, no display") << "-style" << false;
}

void TestCommandLine::shouldRefuseOtherArguments()
{
    QFETCH(QString, argument);
    QFETCH(bool, display);

    QProcess terminal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       display ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    terminal.setProcessEnvironment(environment);
    terminal.start(QStringLiteral(OSTREL_TERMINAL_EXECUTABLE), {argument});
    QVERIFY(terminal.waitForFinished(kWaitMs));
    QCOMPARE(terminal.exitStatus(), QProcess::NormalExit);
    // A refused command line exits with 2 and explains itself on standard error, whereas help and
    // version exit with 0 and use standard output.
    QCOMPARE(terminal.exitCode(), 2);
    const QByteArray err = terminal.readAllStandardError();
    QVERIFY2(err.contains(argument.toUtf8()) && err.contains("Usage: ostrel-terminal"),
             err.constData());
}

// Creates no GUI application, so the tests run without a display; the event loop that the port and
// the waits need is still there.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
