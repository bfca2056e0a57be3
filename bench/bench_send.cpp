/*
 * Drives the terminal's automatic send at a 1 ms period into a pty, once with a thread draining
 * the far end and once with nobody reading, for a short and a long text. A Run owns the pty, the
 * message recorder and the terminal; its start() has to succeed before switchAutoSend() is used.
 * drained() sets the send counter against the bytes the reader got and fails on a difference,
 * while undrained() prints memory growth and pending output. main() runs the drained cases first
 * and returns the first nonzero result.
 */
#include "app/terminal.h"
#include "benchoptions.h"
#include "core/port/comm1.h"
#include "form/counters.h"
#include "form/form1.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "widgets/messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace ostrel;

namespace {

constexpr int kPeriodMs = 1;
constexpr int kDefaultDrainedSeconds = 5;
constexpr int kDefaultUndrainedSeconds = 10;
constexpr int kMaxSeconds = 3600;
constexpr int kReaderPollMs = 50;
constexpr int kDrainAfterMs = 500;
// The first showing of the window loads fonts; ticks are counted only after it.
constexpr int kWarmUpMs = 500;
constexpr int kLongTextBytes = 1024;
// All ASCII, so characters counted are bytes sent. The short one is as long as a time code; the
// long one outruns a pty nobody reads within a second, so the pending bound is met.
const QString kShortText = QStringLiteral("0123456789ABCDEF");
const QString kLongText = QString(kLongTextBytes, QLatin1Char('x'));

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line holds the label, blanks, a number and a unit, so cutting 6 characters, trimming and
    // taking the first field leaves the number of KiB. -1 stands for a file or line not found.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void runFor(int ms)
{
    QEventLoop loop;
    // The event loop keeps running during the wait, as the sending needs it; a sleep would stop
    // the timers. A coarse timer may be off by 5 %, 250 ms in a 5 s run, hence the precise one.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 sendCounter(const Terminal &terminal)
{
    return counterValue(*terminal.form().label11());
}

struct Run
{
    PtyPair pty;
    MessageRecorder messages; // boxes are recorded, never shown: the run must not stop
    // Declared after the pty and the recorder, so it is destroyed before them while it may still
    // use both. The seams hold addresses inside this Run, so a Run must stay where it is once
    // started.
    std::unique_ptr<Terminal> terminal;
    qint64 ticks = 0;

    bool start(const QString &text)
    {
        if (!pty.isValid()) {
            std::fprintf(stderr, "openpty failed\n");
            return false;
        }
        TerminalSeams seams;
        seams.messenger = &messages;
        // The port number is ignored: whichever port the form asks for leads to this pty.
        seams.portResolver = [this](int) {
            return PortDevice{pty.slavePath(), {}};
        };
        terminal = std::make_unique<Terminal>(seams);
        terminal->show();
        Form1 &form = terminal->form();
        form.command5()->click();
        if (!terminal->comm().portOpen()) {
            std::fprintf(stderr, "could not open %s\n", qPrintable(pty.slavePath()));
            return false;
        }
        form.text2()->setText(text);
        form.text3()->setText(QString::number(kPeriodMs));
        QObject::connect(form.timer2(), &QTimer::timeout, &form, [this] { ++ticks; });
        runFor(kWarmUpMs);
        return true;
    }
    // A toggle: the first click starts the sending, the second stops it.
    void switchAutoSend() { terminal->form().command7()->click(); }
};

int drained(int seconds, const QString &text)
{
    Run run;
    if (!run.start(text))
        return 1;

    std::atomic<qint64> received{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buffer[65536];
        while (!stop.load()) {
            // With a timeout the thread sees stop within about 50 ms even when no data comes; in a
            // blocking read() it could wait for good, and join() with it.
            pollfd p{run.pty.masterFd(), POLLIN, 0};
            if (::poll(&p, 1, kReaderPollMs) <= 0)
                continue;
            const ssize_t n = ::read(run.pty.masterFd(), buffer, sizeof buffer);
            if (n > 0)
                received += n;
        }
    });

    QElapsedTimer clock;
    clock.start();
    run.switchAutoSend();
    runFor(seconds * 1000);
    run.switchAutoSend();
    const double elapsedS = clock.nsecsElapsed() / 1e9;
    // Read before the extra 500 ms of draining, so the rate counts bytes that arrived in the timed
    // span; the total is read again after the join.
    const qint64 receivedInRun = received.load();
    const qint64 counted = sendCounter(*run.terminal);
    runFor(kDrainAfterMs);
    stop = true;
    reader.join();

    // Five seconds of 16-byte texts counted as 80000 bytes are 5000 sends, or 1000 a second and
    // 100 % of the ideal.
    const qint64 sends = counted / text.size();
    std::printf("drained pty, %d ms period, %lld-byte text, %.2f s\n", kPeriodMs,
                qlonglong(text.size()), elapsedS);
    std::printf("  ticks/s             %10.1f  (ideal %d)\n", run.ticks / elapsedS,
                1000 / kPeriodMs);
    std::printf("  sends/s             %10.1f  (%.1f%% of ideal)\n", sends / elapsedS,
                100.0 * sends / elapsedS / (1000.0 / kPeriodMs));
    std::printf("  bytes/s at reader   %10.1f\n", receivedInRun / elapsedS);
    std::printf("  counted %lld bytes, reader got %lld after drain, messages %d\n",
                qlonglong(counted), qlonglong(received.load()), int(run.messages.messages.size()));
    return received.load() == counted ? 0 : 2;
}

int undrained(int seconds, const QString &text)
{
    Run run;
    if (!run.start(text))
        return 1;
    // Taken after start(), so the window and its fonts are already in the baseline and the
    // difference shows what sending adds.
    const qint64 before = residentKiB();
    run.switchAutoSend();
    runFor(seconds * 1000);
    run.switchAutoSend();
    const qint64 after = residentKiB();
    const qint64 counted = sendCounter(*run.terminal);
    const qint64 sends = counted / text.size();

    std::printf("undrained pty, %d ms period, %lld-byte text, %d s\n", kPeriodMs,
                qlonglong(text.size()), seconds);
    std::printf("  VmRSS before        %10lld KiB\n", qlonglong(before));
    std::printf("  VmRSS after         %10lld KiB  (%+lld KiB)\n", qlonglong(after),
                qlonglong(after - before));
    std::printf("  pending output      %10lld bytes (bound %lld)\n",
                qlonglong(run.terminal->comm().pendingOutputBytes()),
                qlonglong(run.terminal->comm().maxPendingOutputBytes()));
    // A tick that added nothing to the counter is taken as a refusal: 10000 ticks with 4000 texts
    // counted print 6000.
    std::printf("  ticks %lld, sends accepted %lld, refused silently %lld, messages %d\n",
                qlonglong(run.ticks), qlonglong(sends), qlonglong(run.ticks - sends),
                int(run.messages.messages.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    BenchOptions options(
        "bench_send",
        QStringLiteral("Automatic send benchmark: a 1 ms period into a pty that a reader drains, "
                       "and into one that nobody reads."));
    const QCommandLineOption drainedOption =
        options.add(QStringLiteral("drained-seconds"),
                    QStringLiteral("Seconds of sending into the drained pty, per text (%1).")
                        .arg(kDefaultDrainedSeconds),
                    QStringLiteral("s"), QString::number(kDefaultDrainedSeconds));
    const QCommandLineOption undrainedOption =
        options.add(QStringLiteral("undrained-seconds"),
                    QStringLiteral("Seconds of sending into the pty nobody reads, per text (%1).")
                        .arg(kDefaultUndrainedSeconds),
                    QStringLiteral("s"), QString::number(kDefaultUndrainedSeconds));
    options.process(app);
    const auto seconds = [&options](const QCommandLineOption &option) {
        // The upper bound also keeps seconds * 1000 within int: 3600 s are 3600000 ms.
        return int(options.whole(option, 1, kMaxSeconds, "seconds"));
    };
    const int drainedS = seconds(drainedOption);
    const int undrainedS = seconds(undrainedOption);

    for (const QString &text : {kShortText, kLongText}) {
        if (const int rc = drained(drainedS, text))
            return rc;
    }
    for (const QString &text : {kShortText, kLongText}) {
        if (const int rc = undrained(undrainedS, text))
            return rc;
    }
    return 0;
}
