// How the receive display takes a flood through a real pty, and what one addition to the
// receive box costs as the box grows. Run on the offscreen platform; see the README.

#include "app/terminal.h"
#include "benchoptions.h"
#include "core/port/comm1.h"
#include "core/text/hexrender.h"
#include "form/counters.h"
#include "form/form1.h"
#include "handlers/windowcontrols.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "ptyseams.h"
#include "widgets/messages.h"
#include "widgets/receive/receivebox.h"
#include "widgets/receive/receivewindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

using namespace ostrel;

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 kMiB = 1024 * 1024;
constexpr qsizetype kAdditionBytes = 4096;
constexpr int kAdditionSamples = 256; // 1 MiB of growth
constexpr int kPaintSamples = 50;
constexpr int kFloodTimeoutMs = 300000;
constexpr int kAdditionsBetweenEvents = 16;
constexpr int kRuns = 3;

double msSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Repeats 56-byte numbered lines and cuts the result to exactly size, so the last line is usually
// partial: 4096 bytes are 73 whole lines (4088 bytes) and the first 8 bytes of the next. Numbers
// past 9999999 take more digits and make longer lines.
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

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    QRandomGenerator random(seed);
    // Whole 32-bit words are filled first, then the 0 to 3 bytes left over: size 10 gives two
    // words and a loop over bytes 8 and 9. The fixed seeds of the callers make the bytes the same
    // from run to run.
    random.fillRange(reinterpret_cast<quint32 *>(out.data()), out.size() / 4);
    for (qsizetype i = out.size() / 4 * 4; i < out.size(); ++i)
        out[i] = char(random.bounded(256));
    return out;
}

qint64 heapInUse()
{
#ifdef __GLIBC__
    // Blocks that malloc maps separately are counted in hblkhd and not in uordblks, so a large
    // history shows up in full only in the sum.
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

// Takes a copy to sort, so the caller keeps its sample order. The middle is the upper one for an
// even count: index 1 of 3, 25 of 50, 128 of 256; no samples give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // 256 samples at 0.9 give 230.4, so index 230. The min keeps p = 1 inside the vector, and the
    // empty test comes first because size() - 1 would wrap around.
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * values.size()))];
}

// The path's limit: a plain blocking reader of the same pty, with nothing else to do.
double bareReaderMiBps(PtyPair &pty, const QByteArray &data)
{
    const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDONLY | O_NOCTTY);
    if (fd < 0)
        return 0;
    const Clock::time_point start = Clock::now();
    // A pty buffers far less than a flood, so the data goes in from a second thread while this one
    // empties the other end.
    std::thread feeder([&] { (void)pty.write(data); });
    std::vector<char> buffer(64 * 1024);
    qint64 got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    const double ms = msSince(start);
    feeder.join();
    ::close(fd);
    // A reader that stopped short has no meaningful rate; it reports 0, which the caller turns
    // into a ratio of 0 instead of dividing by it.
    return got == data.size() ? double(data.size()) / kMiB / (ms / 1000) : 0;
}

// Records when the receive box's viewport is painted.
class PaintRecorder : public QObject
{
public:
    std::vector<Clock::time_point> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            paints.push_back(Clock::now());
        return QObject::eventFilter(watched, event);
    }
};

struct FloodResult
{
    double mibps = 0;
    // The start and the end of the flood bound the gaps too, so a flood without a paint has a gap
    // as long as itself.
    double longestPaintGapMs = 0;
    qsizetype paints = 0;
    bool exact = false;
    qint64 counted = 0;
};

// Feeds data from a second thread while a local event loop lets the terminal read it, and stops
// the clock once the box holds the expected number of characters. The port must be open and the
// box empty on entry, as both the length test and the comparison cover the box's whole text.
FloodResult floodThroughWindow(Terminal &terminal, PtyPair &pty, const QByteArray &data, bool hex)
{
    FloodResult result;
    Form1 &form = terminal.form();
    ReceiveBox *box = form.text1();
    const qint64 expected = hex ? qint64(data.size()) * kHexUnitsPerByte : data.size();

    PaintRecorder recorder;
    box->viewport()->installEventFilter(&recorder);
    QEventLoop loop;
    Clock::time_point end;
    // quit() makes isRunning() false at once, so changes signalled later in the same pass cannot
    // move end. The loop is the context object, so the connection goes when this function returns.
    QObject::connect(box, &ReceiveBox::textChanged, &loop, [&] {
        if (box->length() >= expected && loop.isRunning()) {
            end = Clock::now();
            loop.quit();
        }
    });
    // Keeps lost bytes from hanging the run: after 300 s the loop ends with end still unset. With
    // the loop as receiver, a timer left over from a finished flood cannot quit a later one.
    QTimer::singleShot(kFloodTimeoutMs, &loop, &QEventLoop::quit);

    const Clock::time_point start = Clock::now();
    std::thread feeder([&] { (void)pty.write(data); });
    loop.exec();
    if (end == Clock::time_point())
        end = Clock::now();
    feeder.join();
    box->viewport()->removeEventFilter(&recorder);

    result.mibps = double(data.size()) / kMiB / (msSince(start, end) / 1000);
    // Paints at 20 and 50 ms of a 90 ms flood make the marks 0, 20, 50 and 90, so the gaps are 20,
    // 30 and 40 ms and the longest is 40. Paints after end are left out.
    std::vector<Clock::time_point> marks{start};
    for (const Clock::time_point t : recorder.paints) {
        if (t > start && t <= end)
            marks.push_back(t);
    }
    result.paints = qsizetype(marks.size()) - 1;
    marks.push_back(end);
    for (size_t i = 1; i < marks.size(); ++i)
        result.longestPaintGapMs =
            std::max(result.longestPaintGapMs, msSince(marks[i - 1], marks[i]));
    result.counted = counterValue(*form.label10());
    // The whole text is compared, not its length, so bytes swapped or altered on the way show. It
    // comes after the timing because rendering and comparing a whole flood takes time of its own.
    result.exact = hex ? box->text() == renderHex(data) : box->text() == QString::fromLatin1(data);
    return result;
}

// Index 0 is measured from an empty box, 1 from 16 MiB and 2 from the fill size. The per-byte
// figures divide by bytes received, not by characters shown, so hex and text can be compared.
struct GrowthResult
{
    double medianUs[3] = {};
    double p90Us[3] = {};
    double paintMs[3] = {};
    double heapPerByte = 0;
    double ownPerByte = 0;
    double relayoutMs = 0;
};

// The cost of one addition as the box grows, through the box's own entry points and the
// follow-the-end handler that every addition raises.
GrowthResult growBox(Terminal &terminal, bool hex, qint64 fillBytes)
{
    GrowthResult result;
    Form1 &form = terminal.form();
    ReceiveBox *box = form.text1();
    const QByteArray bytes = randomBytes(kAdditionBytes, 99);
    const QString text = QString::fromLatin1(asciiLines(kAdditionBytes));
    qint64 received = 0;
    const auto add = [&] {
        if (hex)
            box->appendHex(bytes);
        else
            box->appendText(text);
        received += kAdditionBytes;
    };
    const auto timedAdd = [&] {
        const Clock::time_point t = Clock::now();
        add();
        return msSince(t) * 1000;
    };
    // Every level is measured the same way: consecutive additions as the box grows on from
    // there, so each pays its share of the fresh memory it fills.
    const auto measure = [&](int level) {
        std::vector<double> samples;
        for (int i = 0; i < kAdditionSamples; ++i) {
            samples.push_back(timedAdd());
            // Outside the timed call, so the paints and other queued work are not charged to an
            // addition.
            if (i % kAdditionsBetweenEvents == 0)
                QCoreApplication::processEvents();
        }
        result.medianUs[level] = median(samples);
        result.p90Us[level] = percentile(samples, 0.9);
        std::vector<double> paints;
        for (int i = 0; i < kPaintSamples; ++i) {
            const Clock::time_point t = Clock::now();
            // repaint() paints before it returns, where update() would merely queue the paint and
            // leave nothing to time.
            box->viewport()->repaint();
            paints.push_back(msSince(t));
        }
        result.paintMs[level] = median(paints);
    };
    const auto fillTo = [&](qint64 size) {
        // Starts from what earlier steps added: measure(0) leaves 1 MiB, so filling to 16 MiB
        // takes 15 MiB more, or 3840 additions. With a fill size of 16 MiB the second call adds
        // nothing, as measure(1) already reached 17.
        for (int i = 0; received < size; ++i) {
            add();
            if (i % kAdditionsBetweenEvents == 0)
                QCoreApplication::processEvents();
        }
    };

    form.command3()->click();
    QCoreApplication::processEvents();
#ifdef __GLIBC__
    // The flood left freed memory behind. Handed back, it makes every level below fill fresh
    // pages, as a growing box does, rather than the first levels reusing warm ones.
    ::malloc_trim(0);
#endif
    const qint64 heapEmpty = heapInUse();
    measure(0);
    fillTo(16 * kMiB);
    measure(1);
    fillTo(fillBytes);
    measure(2);
    result.heapPerByte = double(heapInUse() - heapEmpty) / double(received);
    result.ownPerByte = double(box->memoryUsage()) / double(received);

    const Clock::time_point t = Clock::now();
    // A visible widget handles its resize event inside resize(), so the time includes the layout
    // done there. The second resize() adds the 16 pixels back to the reduced width.
    box->resize(box->width() - 16, box->height());
    result.relayoutMs = msSince(t);
    box->resize(box->width() + 16, box->height());
    form.command3()->click();
    return result;
}

// The large window, a second view over the same history: what a flood's intake keeps with it
// open against the box alone, in paired runs, and what it adds to the memory of a full box.
struct SecondViewResult
{
    std::vector<double> ratios;
    bool exact = true;
    double memoryShare = 0; // heap the open window adds, over the heap of the history
    qint64 historyHeap = 0;
    qint64 emptyWindowHeap = 0; // what the window takes over an empty history
};

// The heap once a clear's blocks, handed to a worker, have gone back: steady over 200 ms.
qint64 settledHeap()
{
    constexpr qint64 kSteadyBytes = 256 * 1024;
    qint64 last = heapInUse();
    // Four passes in a row must each stay within 256 KiB of the one before; a larger step sets the
    // count back to 0. The limit of 200 passes ends the wait after 10 s or a little more, settled
    // or not.
    for (int steady = 0, i = 0; steady < 4 && i < 200; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const qint64 now = heapInUse();
        steady = std::abs(now - last) < kSteadyBytes ? steady + 1 : 0;
        last = now;
    }
    return last;
}

void waitExposed(QWidget &widget)
{
    QElapsedTimer exposing;
    exposing.start();
    // The window handle is null until the native window exists, hence the test before isExposed().
    // After 5 s the run goes on even if the window is still not exposed.
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed())
           && exposing.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

ReceiveWindow &openSecondView(Terminal &terminal)
{
    auto *controls = terminal.form().findChild<WindowControls *>(QStringLiteral("windowControls"));
    controls->openWindow();
    ReceiveWindow &window = *controls->receiveWindow();
    waitExposed(window);
    return window;
}

void closeSecondView(ReceiveWindow &window)
{
    window.close();
    // processEvents() does not by itself carry out a deleteLater() made outside a running event
    // loop, so deferred deletions are sent explicitly. The caller must not use the reference
    // afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// command5 opens the port on the first click and closes it on the second, so the port must be
// closed on entry and is closed again on return.
FloodResult floodOnce(Terminal &terminal, PtyPair &pty, const QByteArray &data, bool hex)
{
    Form1 &form = terminal.form();
    form.command3()->click();
    form.command5()->click();
    form.command8()->click();
    FloodResult flood = floodThroughWindow(terminal, pty, data, hex);
    // The port is checked after the flood, so one that failed to open or was lost on the way
    // counts as inexact. The counter can match data.size() only if it started the flood at 0.
    flood.exact = flood.exact && terminal.comm().portOpen() && flood.counted == data.size();
    form.command5()->click();
    return flood;
}

// The box filled to fillBytes with the window closed, then the window opened over it and its
// rows laid out: the heap the window adds, against the heap the history took.
void measureSecondViewMemory(Terminal &terminal, bool hex, qint64 fillBytes,
                             SecondViewResult &result)
{
    ReceiveBox &box = *terminal.form().text1();
    terminal.form().command3()->click();
    QCoreApplication::processEvents();
    const qint64 heapEmpty = settledHeap();
    {
        ReceiveWindow &empty = openSecondView(terminal);
        QCoreApplication::processEvents();
        result.emptyWindowHeap = heapInUse() - heapEmpty;
        closeSecondView(empty);
    }
    const QByteArray bytes = randomBytes(kAdditionBytes, 99);
    const QString text = QString::fromLatin1(asciiLines(kAdditionBytes));
    for (qint64 received = 0; received < fillBytes; received += kAdditionBytes) {
        hex ? box.appendHex(bytes) : box.appendText(text);
        if (received % (kAdditionsBetweenEvents * kAdditionBytes) == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const qint64 heapBox = heapInUse();
    ReceiveWindow &window = openSecondView(terminal);
    // Layout goes on while events are processed, so the heap is read once the view reports that it
    // has finished; earlier, part of the window's memory would be missing.
    while (window.view()->relayingOut())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    result.historyHeap = heapBox - heapEmpty;
    // The share includes what the window costs over an empty history. A history of 300 MiB and a
    // further 15 MiB with the window open give 0.05, printed as 5.00 %.
    result.memoryShare = double(heapInUse() - heapBox) / double(result.historyHeap);
    closeSecondView(window);
    terminal.form().command3()->click();
}

SecondViewResult measureSecondView(Terminal &terminal, PtyPair &pty, const QByteArray &data,
                                   bool hex, qint64 fillBytes)
{
    SecondViewResult result;
    for (int run = 0; run < kRuns; ++run) {
        // Alternately first, so that neither side always meets the machine as the other left it.
        double mibps[2] = {};
        for (int i = 0; i < 2; ++i) {
            // Runs 0 and 2 measure the box alone first, run 1 the open window first. mibps[0] is
            // the box alone in either order.
            const bool open = (i + run) % 2 == 1;
            ReceiveWindow *window = open ? &openSecondView(terminal) : nullptr;
            const FloodResult flood = floodOnce(terminal, pty, data, hex);
            if (window)
                closeSecondView(*window);
            mibps[open ? 1 : 0] = flood.mibps;
            result.exact = result.exact && flood.exact;
        }
        result.ratios.push_back(mibps[0] > 0 ? mibps[1] / mibps[0] : 0.0);
        std::printf("  second view run %d: box alone %7.1f MiB/s, window open %7.1f MiB/s, ratio "
                    "%.2f\n",
                    run + 1, mibps[0], mibps[1], result.ratios.back());
    }
    measureSecondViewMemory(terminal, hex, fillBytes, result);
    return result;
}

bool reportSecondView(Terminal &terminal, PtyPair &pty, const QByteArray &data, bool hex,
                      qint64 fillBytes)
{
    const SecondViewResult result = measureSecondView(terminal, pty, data, hex, fillBytes);
    std::printf("  second view intake %.2f median of %d paired runs, window open to the box alone "
                "(goal >= 0.9); content %s\n",
                median(result.ratios), kRuns, result.exact ? "exact" : "DIFFERS");
    std::printf("  second view memory +%.2f %% over the %.1f MiB heap of a %lld MiB history "
                "(goal <= 10 %%); %.2f MiB over an empty one\n",
                result.memoryShare * 100, double(result.historyHeap) / kMiB, fillBytes / kMiB,
                double(result.emptyWindowHeap) / kMiB);
    return result.exact;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt picks the platform while QApplication is constructed, so the default has to be set before
    // it; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    BenchOptions options("bench_receive", QStringLiteral("Receive display benchmark"));
    const QCommandLineOption floodOption =
        options.add(QStringLiteral("flood-mib"), QStringLiteral("MiB fed through the pty (32)."),
                    QStringLiteral("n"), QStringLiteral("32"));
    const QCommandLineOption fillOption =
        options.add(QStringLiteral("fill-mib"), QStringLiteral("MiB the box grows to (128)."),
                    QStringLiteral("n"), QStringLiteral("128"));
    const QCommandLineOption modeOption = options.addMode();
    const QCommandLineOption secondViewOption = options.addFlag(
        QStringLiteral("second-view"),
        QStringLiteral("Also flood with the large window open, and measure its memory."));
    options.process(app);
    const qint64 floodBytes = options.whole(floodOption, 1, 4096, "MiB") * kMiB;
    // Below 16 MiB the middle measurement would lie beyond the end.
    const qint64 fillBytes = options.whole(fillOption, 16, 4096, "MiB") * kMiB;
    const QString mode = options.mode(modeOption);

    std::printf("bench_receive: %lld MiB flood per mode, box grown to %lld MiB, platform %s\n",
                floodBytes / kMiB, fillBytes / kMiB, qPrintable(QGuiApplication::platformName()));

    bool ok = true;
    for (const bool hex : {false, true}) {
        if ((hex && mode == QLatin1String("text")) || (!hex && mode == QLatin1String("hex")))
            continue;
        const char *name = hex ? "hex" : "text";
        PtyPair pty;
        if (!pty.isValid()) {
            std::fprintf(stderr, "no pty\n");
            return 1;
        }
        const QByteArray data = hex ? randomBytes(floodBytes, 7) : asciiLines(floodBytes);

        MessageRecorder messenger; // boxes would stop the run; they are recorded instead
        const TerminalSeams seams = seamsOnDevice(pty.slavePath(), messenger);
        Terminal terminal(seams);
        terminal.show();
        QElapsedTimer exposing;
        exposing.start();
        while (!(terminal.form().windowHandle() && terminal.form().windowHandle()->isExposed())
               && exposing.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (hex)
            terminal.form().option1()->click();

        std::printf("\n[%s] flood of %lld MiB (%s)\n", name, floodBytes / kMiB,
                    hex ? "random bytes" : "ASCII lines with CR LF");
        // Each run through the box is compared with a bare reader's run just before it, so
        // that both see the machine in the same state; the ratio reported is their median.
        std::vector<double> ratios;
        for (int run = 0; run < kRuns; ++run) {
            // The port is closed here, on the first run and again after each flood. With two
            // readers on the slave, each would get part of the bytes and neither count would come
            // out.
            const double bare = bareReaderMiBps(pty, data);
            terminal.form().command3()->click();
            terminal.form().command5()->click();
            if (!terminal.comm().portOpen()) {
                std::fprintf(stderr, "%s: the port did not open: %s\n", name,
                             qPrintable(messenger.texts().join(QStringLiteral("; "))));
                return 1;
            }
            terminal.form().command8()->click();
            const FloodResult flood = floodThroughWindow(terminal, pty, data, hex);
            terminal.form().command5()->click(); // closed again, for the next bare reader
            const double ratio = bare > 0 ? flood.mibps / bare : 0.0;
            ratios.push_back(ratio);
            std::printf("  run %d: bare reader %7.1f MiB/s, into the box %7.1f MiB/s, ratio "
                        "%.2f; %lld paints, longest gap %.1f ms; content %s, counter %lld\n",
                        run + 1, bare, flood.mibps, ratio, qint64(flood.paints),
                        flood.longestPaintGapMs, flood.exact ? "exact" : "DIFFERS", flood.counted);
            ok = ok && flood.exact && flood.counted == data.size();
        }
        std::printf("  ratio              %.2f median of %d paired runs (goal >= %.1f)\n",
                    median(ratios), kRuns, hex ? 0.6 : 0.5);

        const GrowthResult growth = growBox(terminal, hex, fillBytes);
        std::printf("  4 KiB addition     median (p90) us: 0 MiB %.1f (%.1f), 16 MiB %.1f (%.1f), "
                    "%lld MiB %.1f (%.1f)\n",
                    growth.medianUs[0], growth.p90Us[0], growth.medianUs[1], growth.p90Us[1],
                    fillBytes / kMiB, growth.medianUs[2], growth.p90Us[2]);
        std::printf("  addition ratios    16/0 %.2f, %lld/0 %.2f (goal <= 1.5)\n",
                    growth.medianUs[1] / growth.medianUs[0], fillBytes / kMiB,
                    growth.medianUs[2] / growth.medianUs[0]);
        std::printf("  paint at the end   ms: 0 MiB %.2f, 16 MiB %.2f, %lld MiB %.2f\n",
                    growth.paintMs[0], growth.paintMs[1], fillBytes / kMiB, growth.paintMs[2]);
        std::printf("  memory per byte    %.3f heap, %.3f by the box's account (goal <= %.1f)\n",
                    growth.heapPerByte, growth.ownPerByte, hex ? 1.5 : 2.5);
        std::printf("  width change       %.1f ms to lay out %lld MiB again\n", growth.relayoutMs,
                    fillBytes / kMiB);
        // The report stands before && so that it runs, and prints, even when an earlier flood
        // already failed.
        if (options.isSet(secondViewOption))
            ok = reportSecondView(terminal, pty, data, hex, fillBytes) && ok;
    }
    // 2 means wrong content or a wrong counter; 1, returned above, means that no measurement could
    // be made for want of a pty or an open port. Speed and memory goals are printed and do not
    // affect the code.
    return ok ? 0 : 2;
}
