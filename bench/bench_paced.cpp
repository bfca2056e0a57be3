// What the window costs at the rates boards really send: text and hex fed through a real pty
// in 1 ms chunks at a steady rate, with the program's CPU time and context switches from its
// own rusage and the repaints of everything that shows arrivals, beside a bare reader of the
// same feed on a pty of its own in the same run. Run it on the offscreen platform and under a
// real X server (Xvfb); see the README.

#include "app/terminal.h"
#include "benchoptions.h"
#include "core/port/comm1.h"
#include "core/text/hexrender.h"
#include "form/form1.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "ptyseams.h"
#include "widgets/receive/receivebox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace ostrel;

namespace {

constexpr int kChunkMs = 1;
constexpr int kWarmUpMs = 1000;
constexpr int kDrainTimeoutMs = 60000;
constexpr int kMaxSeconds = 3600;
constexpr qint64 kMaxRateKBps = 100000; // 1 GB/s: beyond any serial line

QByteArray asciiLines(qint64 size)
{
    QByteArray out;
    out.reserve(qsizetype(size));
    for (qint64 n = 0; out.size() < size; ++n)
        out += "line " + QByteArray::number(n).rightJustified(7, '0')
               + ": temperature=23.5C humidity=41% status=OK\r\n";
    out.truncate(qsizetype(size));
    return out;
}

QByteArray randomBytes(qint64 size)
{
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    QRandomGenerator random(11);
    for (char &b : out)
        b = char(random.bounded(256));
    return out;
}

// Counts the events of one kind that reach the watched objects, each under its own name.
class EventCounter : public QObject
{
public:
    EventCounter(QEvent::Type type)
        : m_type(type)
    {}
    void watch(QObject *object, int slot)
    {
        object->installEventFilter(this);
        m_slots.insert(object, slot);
    }
    qint64 count[8] = {};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == m_type) {
            const auto found = m_slots.constFind(watched);
            if (found != m_slots.cend())
                ++count[*found];
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
    QHash<QObject *, int> m_slots;
};

enum Watched { Box, Bar, Received, Sent, ReceiveFrame, PortFrame, WatchedCount };
const char *const kWatchedNames[WatchedCount] = {"box",          "scroll bar",   "接收 counter",
                                                 "发送 counter", "接收区 frame", "port frame"};

struct Usage
{
    double cpuSeconds = 0;
    qint64 voluntary = 0;
    qint64 involuntary = 0;
};

Usage usageNow()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + t.tv_usec / 1e6;
    };
    return Usage{seconds(u.ru_utime) + seconds(u.ru_stime), qint64(u.ru_nvcsw),
                 qint64(u.ru_nivcsw)};
}

// The CPU seconds of this process's threads of that name so far, from /proc.
double threadCpuSeconds(const char *name)
{
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name
            || !stat.open(QIODevice::ReadOnly))
            continue;
        // After the name in parentheses: utime and stime are the 12th and 13th fields.
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        if (fields.size() > 12)
            seconds += double(fields[11].toLongLong() + fields[12].toLongLong())
                       / double(::sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// The board, as a process of its own so that its work is not in the program's rusage: one
// chunk every kChunkMs on an absolute schedule. Only async-signal-safe calls after fork().
pid_t startFeeder(int fd, const QByteArray &data, qsizetype chunk)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (qsizetype done = 0; done < data.size();) {
        const qsizetype size = std::min(chunk, data.size() - done);
        qsizetype sent = 0;
        while (sent < size) {
            const ssize_t n = ::write(fd, data.constData() + done + sent, size_t(size - sent));
            if (n > 0) {
                sent += n;
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                const timespec pause{0, 200000};
                ::nanosleep(&pause, nullptr);
            } else {
                ::_exit(1);
            }
        }
        done += size;
        next.tv_nsec += kChunkMs * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
    ::_exit(0);
}

// A process that reads the feed and does nothing else, as it comes: what reading the board costs
// at the least. Raw mode is set before the fork, as the port sets it, so that no byte of the feed
// meets the line discipline's cooked mode. Only async-signal-safe calls after fork().
pid_t startBareReader(const QString &slavePath, qint64 total)
{
    static char buffer[64 * 1024];
    const int fd = ::open(QFile::encodeName(slavePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(fd);
        return pid;
    }
    pollfd readable{fd, POLLIN, 0};
    for (qint64 got = 0; got < total;) {
        if (::poll(&readable, 1, kDrainTimeoutMs) <= 0)
            ::_exit(1);
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            got += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            ::_exit(1);
    }
    ::_exit(0);
}

// The bare reader's CPU, in % of a core over `secs`; negative when it did not read it all.
double bareReaderCpu(pid_t pid, double secs)
{
    int status = 0;
    rusage u{};
    if (pid < 0 || ::wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return -1;
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + t.tv_usec / 1e6;
    };
    return 100.0 * (seconds(u.ru_utime) + seconds(u.ru_stime)) / secs;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool run(bool hex, qint64 bytesPerSecond, int seconds, bool stamps)
{
    const char *name = hex ? "hex" : "text";
    PtyPair pty;
    if (!pty.isValid()) {
        std::fprintf(stderr, "no pty\n");
        return false;
    }
    MessageRecorder messenger;
    const TerminalSeams seams = seamsOnDevice(pty.slavePath(), messenger);
    Terminal terminal(seams);
    Form1 &form = terminal.form();
    terminal.show();
    QElapsedTimer exposing;
    exposing.start();
    while (!(form.windowHandle() && form.windowHandle()->isExposed()) && exposing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (hex)
        form.option1()->click();
    form.command5()->click();
    if (!terminal.comm().portOpen()) {
        std::fprintf(stderr, "%s: the port did not open: %s\n", name,
                     qPrintable(messenger.texts().join(QStringLiteral("; "))));
        return false;
    }
    runFor(kWarmUpMs);

    const qsizetype chunk = qsizetype(bytesPerSecond * kChunkMs / 1000);
    const qint64 total = bytesPerSecond * seconds;
    const QByteArray data = hex ? randomBytes(total) : asciiLines(total);

    EventCounter paints(QEvent::Paint);
    ReceiveBox *box = form.text1();
    box->setStampsShown(stamps);
    paints.watch(box->viewport(), Box);
    paints.watch(box->verticalScrollBar(), Bar);
    paints.watch(form.label10(), Received);
    paints.watch(form.label11(), Sent);
    paints.watch(form.frame1(), ReceiveFrame);
    paints.watch(form.frame4(), PortFrame);
    EventCounter frames(QEvent::UpdateRequest);
    frames.watch(&form, 0);

    // Each notification is one read, and each read may cost the read times an entry.
    qint64 notifications = 0;
    QObject::connect(&terminal.comm(), &Comm1::onComm, box, [&notifications] { ++notifications; });
    const qint64 timesBefore = box->readTimesBytes();
    const Usage before = usageNow();
    const double readerBefore = threadCpuSeconds("port reader");
    QElapsedTimer wall;
    wall.start();
    // The feeder holds the pipe's write end until it exits, and the end of the pipe ends the
    // wait: polling for its exit would wake the window itself and count in what is measured.
    int exitPipe[2] = {-1, -1};
    if (::pipe(exitPipe) != 0) {
        std::fprintf(stderr, "no pipe\n");
        return false;
    }
    // The same feed to a bare reader, side by side: every child holds the pipe until it ends.
    PtyPair barePty;
    const pid_t bare = barePty.isValid() ? startBareReader(barePty.slavePath(), total) : -1;
    const pid_t bareFeeder = bare > 0 ? startFeeder(barePty.masterFd(), data, chunk) : -1;
    const pid_t feeder = startFeeder(pty.masterFd(), data, chunk);
    ::close(exitPipe[1]);
    if (feeder < 0) {
        ::close(exitPipe[0]);
        std::fprintf(stderr, "fork failed\n");
        return false;
    }
    {
        QEventLoop feeding;
        QSocketNotifier exited(exitPipe[0], QSocketNotifier::Read);
        QObject::connect(&exited, &QSocketNotifier::activated, &feeding, &QEventLoop::quit);
        feeding.exec();
    }
    ::close(exitPipe[0]);
    int status = 0;
    ::waitpid(feeder, &status, 0);
    const qint64 ms = wall.elapsed();
    const Usage after = usageNow();
    const double readerCpu = threadCpuSeconds("port reader") - readerBefore;
    const double secs = ms / 1000.0;
    if (bareFeeder > 0)
        ::waitpid(bareFeeder, nullptr, 0);
    const double bareCpu = bareReaderCpu(bare, secs);
    const qint64 counts[WatchedCount] = {paints.count[Box],          paints.count[Bar],
                                         paints.count[Received],     paints.count[Sent],
                                         paints.count[ReceiveFrame], paints.count[PortFrame]};
    const qint64 framesShown = frames.count[0];

    const qint64 expected = hex ? total * kHexUnitsPerByte : total;
    QElapsedTimer draining;
    draining.start();
    while (box->length() < expected && draining.elapsed() < kDrainTimeoutMs)
        runFor(20);
    const bool exact =
        hex ? box->text() == renderHex(data) : box->text() == QString::fromLatin1(data);

    std::printf("\n[%s at %lld kB/s%s] %lld-byte chunks every %d ms for %.1f s%s\n", name,
                bytesPerSecond / 1000, stamps ? ", stamps shown" : "", qint64(chunk), kChunkMs,
                secs, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (feeder failed)");
    const double cpu = 100.0 * (after.cpuSeconds - before.cpuSeconds) / secs;
    std::printf("  CPU                %6.1f %% of a core, of it the port's reader %.1f %%\n", cpu,
                100.0 * readerCpu / secs);
    if (bareCpu > 0)
        std::printf("  bare reader        %6.1f %% of a core; ours %.2fx of it (goal <= 1.5)\n",
                    bareCpu, cpu / bareCpu);
    else
        std::printf("  bare reader        FAILED: it did not read the whole feed\n");
    std::printf("  wake-ups           %6.0f /s (context switches: %.0f voluntary, %.0f "
                "involuntary)\n",
                double(after.voluntary + after.involuntary - before.voluntary - before.involuntary)
                    / secs,
                double(after.voluntary - before.voluntary) / secs,
                double(after.involuntary - before.involuntary) / secs);
    std::printf("  frames             %6.1f /s (window update requests)\n", framesShown / secs);
    double shown = 0;
    for (int w = 0; w < WatchedCount; ++w) {
        std::printf("  repaints, %-13s %6.1f /s\n", kWatchedNames[w], counts[w] / secs);
        if (w <= Sent)
            shown += counts[w] / secs;
    }
    std::printf("  repaints summed    %6.1f /s over box, scroll bar and counters (goal <= 60)\n",
                shown);
    const qint64 times = box->readTimesBytes() - timesBefore;
    std::printf("  read times         %lld bytes, %.2f a notification (goal <= 8)%s\n", times,
                notifications > 0 ? double(times) / double(notifications) : 0.0,
                times == 0 ? ": no read was stamped" : "");
    std::printf("  content            %s\n", exact ? "exact" : "DIFFERS");
    return exact;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    BenchOptions options("bench_paced", QStringLiteral("Paced receive benchmark"));
    const QCommandLineOption secondsOption =
        options.add(QStringLiteral("seconds"), QStringLiteral("Seconds of feed per run (20)."),
                    QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption modeOption = options.addMode();
    const QCommandLineOption stampsOption = options.add(
        QStringLiteral("stamps"),
        QStringLiteral("The box's timestamps hidden, shown, or both, a run each (hidden)."),
        QStringLiteral("how"), QStringLiteral("hidden"));
    const QCommandLineOption ratesOption =
        options.add(QStringLiteral("rates"), QStringLiteral("kB/s, comma-separated (100,1000)."),
                    QStringLiteral("list"), QStringLiteral("100,1000"));
    options.process(app);
    const int seconds = int(options.whole(secondsOption, 1, kMaxSeconds, "seconds"));
    const QString mode = options.mode(modeOption);
    const QList<qint64> rates = options.wholeList(ratesOption, 1, kMaxRateKBps, "kB/s");
    const QString stamps = options.choice(
        stampsOption, {QStringLiteral("hidden"), QStringLiteral("shown"), QStringLiteral("both")});
    QList<bool> shown;
    if (stamps != QLatin1String("shown"))
        shown += false;
    if (stamps != QLatin1String("hidden"))
        shown += true;

    std::printf("bench_paced: %d s a run, platform %s\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    bool ok = true;
    for (const bool hex : {false, true}) {
        if ((hex && mode == QLatin1String("text")) || (!hex && mode == QLatin1String("hex")))
            continue;
        for (const qint64 kBps : rates) {
            for (const bool stamped : shown)
                ok = run(hex, kBps * 1000, seconds, stamped) && ok;
        }
    }
    return ok ? 0 : 2;
}
