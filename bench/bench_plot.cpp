// What the plot costs: a board printing 1,000 lines a second of 8 numbers each, fed through a
// real pty into the real window with the plot closed and then open, and the time one frame of
// a 1,000,000-sample view takes to draw. Run it on the offscreen platform; see the README.

#include "app/terminal.h"
#include "core/port/comm1.h"
#include "core/plot/plotsamples.h"
#include "core/receivedinput.h"
#include "form/form1.h"
#include "handlers/plotcontrols.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "ptyseams.h"
#include "widgets/plot/plotview.h"
#include "widgets/plot/plotwindow.h"
#include "widgets/receive/receivebox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <termios.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel;

namespace {

constexpr int kValuesPerLine = 8;
constexpr int kWarmUpMs = 1000;
constexpr int kDrainTimeoutMs = 30000;

QByteArray numberLine(qint64 n)
{
    QByteArray line;
    for (int v = 0; v < kValuesPerLine; ++v) {
        if (v > 0)
            line += ',';
        line += QByteArray::number(1000 * std::sin(double(n) / (20 + v)) + v, 'f', 3);
    }
    return line + "\r\n";
}

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The board, a process of its own so its work is not in the program's rusage: one line a
// millisecond on an absolute schedule, the same line to both ptys. Only async-signal-safe calls
// after fork().
pid_t startFeeder(int first, int second, const std::vector<QByteArray> &lines)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (const QByteArray &line : lines) {
        for (const int fd : {first, second}) {
            qsizetype sent = 0;
            while (sent < line.size()) {
                const ssize_t n = ::write(fd, line.constData() + sent, size_t(line.size() - sent));
                if (n > 0)
                    sent += n;
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    ::_exit(1);
            }
        }
        next.tv_nsec += 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
    }
    ::_exit(0);
}

// One run: the window receives the lines on COM1 as always. A second port reads a copy of
// them in both runs, so the only difference between the runs is what the plot does with it.
// Returns the program's CPU as a share of a core, or -1 on a failure.
double runFeed(bool plotOpen, int seconds)
{
    PtyPair pty;
    PtyPair tee;
    MessageRecorder messenger;
    const TerminalSeams seams = seamsOnDevice(pty.slavePath(), messenger);
    Terminal terminal(seams);
    Form1 &form = terminal.form();
    terminal.show();
    form.command5()->click();
    // The copy is read raw: the lines are ASCII, as the port would hand them over undecoded.
    const int copyFd = ::open(qPrintable(tee.slavePath()), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    auto *plot = form.findChild<PlotControls *>(QStringLiteral("plotControls"));
    if (!terminal.comm().portOpen() || copyFd < 0 || !plot)
        return -1;
    termios raw{};
    ::tcgetattr(copyFd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(copyFd, TCSANOW, &raw);
    QSocketNotifier copyReady(copyFd, QSocketNotifier::Read);
    // The plot gets its lines from the receive path; the copy only costs both runs the same.
    QObject::connect(&copyReady, &QSocketNotifier::activated, &form, [copyFd] {
        char buffer[4096];
        while (::read(copyFd, buffer, sizeof buffer) > 0) {
        }
    });
    if (plotOpen)
        plot->openPlot();
    runFor(kWarmUpMs);

    std::vector<QByteArray> lines;
    qsizetype bytes = 0;
    for (qint64 n = 0; n < qint64(seconds) * 1000; ++n) {
        lines.push_back(numberLine(n));
        bytes += lines.back().size();
    }
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const pid_t feeder = startFeeder(pty.masterFd(), tee.masterFd(), lines);
    int status = 0;
    while (::waitpid(feeder, &status, WNOHANG) != feeder)
        runFor(20);
    const double cpu = (cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
    QElapsedTimer draining;
    draining.start();
    while (form.text1()->length() < bytes && draining.elapsed() < kDrainTimeoutMs)
        runFor(20);
    copyReady.setEnabled(false);
    ::close(copyFd);
    const qsizetype plotted = plot->plotWindow() ? plot->plotWindow()->samples().rowCount() : 0;
    std::printf("  plot %-6s  CPU %5.2f %% of a core; box %s, %lld rows plotted\n",
                plotOpen ? "open" : "closed", 100 * cpu,
                form.text1()->length() == bytes ? "complete" : "INCOMPLETE", qint64(plotted));
    if (plotOpen && plotted != qsizetype(lines.size()))
        return -1;
    return cpu;
}

// Draws frames of a view over `samples` samples of `series` series, the window as wide as the
// view; returns the median milliseconds a frame takes.
double frameMs(int series, qint64 samples, int frames, int width)
{
    PlotWindow window;
    QElapsedTimer ingest;
    ingest.start();
    QByteArray text;
    for (qint64 n = 0; n < samples; ++n) {
        for (int s = 0; s < series; ++s) {
            if (s > 0)
                text += ',';
            text +=
                QByteArray::number(std::sin(double(n) / 500 + s) * 100 + double(n % 97), 'f', 2);
        }
        text += '\n';
        if (text.size() > (1 << 20) || n + 1 == samples) {
            window.addText(QString::fromLatin1(text), double(n));
            text.clear();
        }
    }
    std::printf("  %d series x %lld lines parsed and kept in %.0f ms\n", series, samples,
                double(ingest.elapsed()));
    window.findChild<QSpinBox *>(QStringLiteral("windowSamples"))->setValue(int(samples));
    window.resize(width, 700);
    window.show();
    runFor(100);
    PlotView *view = window.view();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int f = 0; f < frames; ++f) {
        QElapsedTimer timer;
        timer.start();
        view->render(&image);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // The share of the min/max per column in a frame, on its own.
    const PlotSamples &kept = window.samples();
    std::vector<qsizetype> columns;
    for (int c = 0; c <= view->width(); ++c)
        columns.push_back(kept.rowCount() * c / view->width());
    QElapsedTimer decimating;
    decimating.start();
    for (int f = 0; f < frames; ++f) {
        for (int s = 0; s < series; ++s)
            (void)decimate(kept.series(s), columns);
    }
    const double decimationMs = double(decimating.nsecsElapsed()) / 1e6 / frames;
    std::printf("  %d series x %lld samples, view %dx%d: frame median %.2f ms, worst %.2f ms "
                "(%d frames), of which min/max per column %.2f ms\n",
                series, qint64(window.samples().rowCount()), view->width(), view->height(),
                times[times.size() / 2], times.back(), frames, decimationMs);
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each figure as soon as it is known, also when the output is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plot benchmark"));
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Seconds of feed per run (10)."),
                                           QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Closed/open pairs of runs (2)."),
                                          QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption framesOnlyOption(QStringLiteral("frames-only"),
                                              QStringLiteral("Only the frame times."));
    const QCommandLineOption openOnlyOption(
        QStringLiteral("open-only"), QStringLiteral("Only runs with the plot open, to profile."));
    parser.addOptions({secondsOption, roundsOption, framesOnlyOption, openOnlyOption});
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "bench_plot: %s\n\n%s", qPrintable(parser.errorText()),
                     qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    bool secondsOk = false;
    bool roundsOk = false;
    const int seconds = parser.value(secondsOption).toInt(&secondsOk);
    const int rounds = parser.value(roundsOption).toInt(&roundsOk);
    if (!parser.positionalArguments().isEmpty() || !secondsOk || seconds < 1 || seconds > 3600
        || !roundsOk || rounds < 1 || rounds > 100) {
        std::fprintf(stderr,
                     "bench_plot: seconds are 1 to 3600, rounds 1 to 100, and there "
                     "are no other arguments\n\n%s",
                     qPrintable(parser.helpText()));
        return 2;
    }

    std::printf("bench_plot: 1000 lines/s of %d values, %d s a run, platform %s\n", kValuesPerLine,
                seconds, qPrintable(QGuiApplication::platformName()));
    double closed = 0;
    double open = 0;
    for (int r = 0; r < rounds && !parser.isSet(framesOnlyOption); ++r) {
        const double a = parser.isSet(openOnlyOption) ? 0 : runFeed(false, seconds);
        const double b = runFeed(true, seconds);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "bench_plot: a run failed\n");
            return 2;
        }
        closed += a / rounds;
        open += b / rounds;
    }
    const double extra = 100 * (open - closed);
    std::printf("  the plot costs %.2f %% of a core beyond the receive path (goal <= 3)\n", extra);

    if (parser.isSet(openOnlyOption))
        return 0;
    std::printf("\nframes of a full view:\n");
    const double eight = frameMs(8, 1'000'000, 60, 1200);
    const double one = frameMs(1, 1'000'000, 60, 1200);
    (void)frameMs(8, 1'000, 60, 1200);
    std::printf("  1,000,000-sample frame: %.2f ms with 8 series, %.2f ms with 1 (goal <= 5)\n",
                eight, one);
    return 0;
}
