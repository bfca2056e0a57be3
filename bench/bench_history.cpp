// A receive history far larger than its memory budget, through the real port path: a pty,
// Comm1, the receive handler and the box. Run on the offscreen platform; see the README.

#include "app/terminal.h"
#include "benchoptions.h"
#include "core/history/receivestore.h"
#include "core/port/comm1.h"
#include "core/text/hexrender.h"
#include "form/form1.h"
#include "historyactions.h"
#include "messagerecorder.h"
#include "ptypair.h"
#include "ptyseams.h"
#include "widgets/findbar.h"
#include "widgets/receive/receivebox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace ostrel;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Sizes are kept in bytes and in qint64. A chunk is exactly one MiB, so a total given in whole GiB
// is a whole number of chunks: 4 GiB is 4096 of them. The feeding loops count on this to send
// neither more nor less than the total.
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kChunkBytes = kMiB;
constexpr qint64 kMaxGib = 1024;
constexpr qsizetype kAdditionBytes = 4096;
constexpr int kAdditionSamples = 256;
constexpr int kPaintSamples = 20;
constexpr int kStageTimeoutMs = 1800 * 1000;

// The default end is evaluated anew at each call, so one argument means "until now". With two
// arguments it gives the distance between two recorded moments, as the search for the longest
// paint gap needs.
double msSince(SteadyClock::time_point start, SteadyClock::time_point end = SteadyClock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// One MiB that repeats: ASCII lines, or bytes of every value.
QByteArray pattern(bool hex)
{
    QByteArray out;
    out.reserve(kChunkBytes);
    if (hex) {
        // The fixed seed makes every call return the same bytes, so runs can be compared.
        // fillRange works in 32-bit words, hence the division by 4; the chunk's size is a multiple
        // of 4, so no byte at the end is left unset.
        QRandomGenerator random(7);
        out.resize(kChunkBytes);
        random.fillRange(reinterpret_cast<quint32 *>(out.data()), out.size() / 4);
        return out;
    }
    for (qint64 n = 0; out.size() < kChunkBytes; ++n)
        out += "line " + QByteArray::number(n).rightJustified(7, '0')
               + ": temperature=23.5C humidity=41% status=OK\r\n";
    out.truncate(kChunkBytes);
    return out;
}

// The field is given with its colon, as in "VmRSS:". From a line "VmRSS:   123456 kB" the rest is
// trimmed and its first word, 123456, returned. The result is 0 when the file can't be opened or
// has no such field.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// The peak so far starts again from what is resident now.
void resetPeak()
{
    // This moves the VmHWM figure that main reads after the flood. Where the file can't be written
    // nothing is reported, and the peak then still covers all that the process did before.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The yardstick for the box's speed: the same pty and chunk, read by a plain loop that drops the
// bytes. It returns 0 when the slave can't be opened or less than the total came, and main then
// prints a ratio of 0.
double bareReaderMiBps(PtyPair &pty, const QByteArray &chunk, qint64 total)
{
    const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDONLY | O_NOCTTY);
    if (fd < 0)
        return 0;
    const SteadyClock::time_point start = SteadyClock::now();
    // Writing needs a thread of its own: a pty buffers only a few KiB, so one thread that wrote
    // everything first would have no reader to make room. The lambda borrows pty and chunk, so it
    // is joined before the function returns.
    std::thread feeder([&] {
        for (qint64 sent = 0; sent < total; sent += chunk.size())
            (void)pty.write(chunk);
    });
    std::vector<char> buffer(64 * 1024);
    qint64 got = 0;
    while (got < total) {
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
    // MiB divided by seconds: 1 GiB in 2000 ms gives 1024 / 2 = 512 MiB/s.
    return got == total ? double(total) / kMiB / (ms / 1000) : 0;
}

// After 清接收区: how much of the memory comes back to the system, measured a moment later
// against the empty box's.
void printClearMemory(qint64 beforeKiB, qint64 emptyKiB)
{
    // The event loop is kept turning for these two seconds instead of sleeping, so that whatever
    // the clear leaves to later events is done before the resident size is read.
    constexpr int kSettleMs = 2000;
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < kSettleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 after = statusKiB("VmRSS:");
    std::printf("  clear              RSS %lld MiB before, %lld MiB %d s after, empty box %lld MiB "
                "(goal: within 64 MiB of it)\n",
                beforeKiB / 1024, after / 1024, kSettleMs / 1000, emptyKiB / 1024);
}

// Installed on the box's viewport, it notes the moment each paint event arrives, before the
// viewport handles it. The event is passed on, so the box still paints. main compares these
// moments with the stages of the flood.
class PaintRecorder : public QObject
{
public:
    std::vector<SteadyClock::time_point> paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            paints.push_back(SteadyClock::now());
        return QObject::eventFilter(watched, event);
    }
};

// Takes a copy because it sorts; the caller's samples stay in the order they were measured. With
// an even count it returns the upper of the two middle values: of 20 samples, the eleventh
// smallest. No samples give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One 4 KiB addition through the box's own entry point, as the handler makes it.
double additionUs(ReceiveBox &box, bool hex, qint64 *added)
{
    // Both forms of the bytes are made before the clock runs, so that a sample holds the append
    // alone. All samples together add 256 * 4096 bytes, 1 MiB, which is reported through `added`
    // so that main can allow for it in the length it waits for.
    const QByteArray bytes = pattern(hex).left(kAdditionBytes);
    const QString text = QString::fromLatin1(bytes);
    std::vector<double> samples;
    for (int i = 0; i < kAdditionSamples; ++i) {
        const SteadyClock::time_point t = SteadyClock::now();
        if (hex)
            box.appendHex(bytes);
        else
            box.appendText(text);
        samples.push_back(msSince(t) * 1000);
        // Every sixteenth addition lets the window handle its events, 16 times in all. It happens
        // after the sample is taken, so painting isn't counted as part of an addition.
        if (i % 16 == 0)
            QCoreApplication::processEvents();
    }
    *added += kAdditionSamples * kAdditionBytes;
    return median(samples);
}

// Discards what is written, so that a save measures the text's making alone.
class NullDevice : public QIODevice
{
protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Reporting the full size tells the writer that everything was taken; a smaller number would
    // look like a short write and could end the save as failed.
    qint64 writeData(const char *, qint64 size) override { return size; }
};

// A read of `bytes` from a chunk that repeats, the n-th of its kind.
QByteArrayView readOf(const QByteArray &chunk, qint64 n, qint64 bytes)
{
    // The modulus keeps the slice inside the chunk. With 100 bytes and a 1 MiB chunk it is
    // 1048476: read 10484 starts at 1048400, and read 10485 starts again at 24. `bytes` must be
    // smaller than the chunk, and the chunk must outlive the view returned.
    return QByteArrayView(chunk).sliced(qsizetype(n * bytes % (chunk.size() - bytes)),
                                        qsizetype(bytes));
}

// What a row's stamp costs the painter: the rows of the whole history, a row of 60 units
// after the other, as frames ask for them.
double lookupNs(const ReceiveStore &store)
{
    constexpr qint64 kRowUnits = 60;
    qint64 lookups = 0;
    qint64 sum = 0;
    const SteadyClock::time_point t = SteadyClock::now();
    for (qint64 position = 0; position < store.length(); position += kRowUnits, ++lookups)
        sum += store.readTimeAt(position);
    const double ms = msSince(t);
    // Testing the sum makes the lookups' results count, so the compiler can't drop the loop. The
    // test of the count keeps an empty store from dividing by zero. Milliseconds times 1e6 are
    // nanoseconds.
    return sum != 0 && lookups > 0 ? ms * 1e6 / double(lookups) : 0;
}

// A board that prints 100 bytes a millisecond, stamped by a fake clock, into the store alone:
// what the read times cost a read, and what stamps cost a save of the same history.
bool printIndexFigures()
{
    constexpr qint64 kReads = 200000;
    constexpr qint64 kReadBytes = 100;
    constexpr qint64 kFirstMsecs = 1767225600000; // any moment: only the steps count
    constexpr int kSaves = 5;
    std::printf("\n[read times] %lld reads of %lld bytes, one a millisecond, no window\n", kReads,
                kReadBytes);
    bool ok = true;
    for (const bool hex : {false, true}) {
        const QByteArray chunk = pattern(hex);
        ReceiveStore store;
        for (qint64 i = 0; i < kReads; ++i) {
            // The time is set before the append it belongs to. Every read gets a millisecond of
            // its own, so neighbouring reads never share a stamp; the 200000 reads span 200
            // seconds.
            store.setReadTime(kFirstMsecs + i);
            if (hex)
                store.appendHex(readOf(chunk, i, kReadBytes));
            else
                store.appendLatin1(readOf(chunk, i, kReadBytes));
        }
        const qint64 index = store.readTimesBytes();
        // Indexed by the bool `stamps`: the first is the save without them, the second with them.
        // Each of the five saves adds a fifth of its time, so the entries end as means.
        double ms[2] = {0, 0};
        for (const bool stamps : {false, true}) {
            for (int i = 0; i < kSaves; ++i) {
                NullDevice out;
                out.open(QIODevice::WriteOnly);
                const SteadyClock::time_point t = SteadyClock::now();
                // The save stands left of `&& ok` so that it runs even after an earlier one
                // failed. The other way round it would be skipped, and the time added below would
                // be that of no work. The snapshot's making is part of the time.
                ok = store.snapshot().writeUtf8(out, {}, nullptr, stamps) && ok;
                ms[stamps] += msSince(t) / kSaves;
            }
        }
        // An index of 1600000 bytes, for example, is 8 bytes a read, just at the goal, and 8 % of
        // the 20000000 bytes received.
        std::printf("  %-4s index %lld bytes: %.2f bytes a read (goal <= 8), %.2f %% of the "
                    "bytes received; save %.0f ms, with stamps %.0f ms (%.2fx); a row's stamp "
                    "%.0f ns\n",
                    hex ? "hex" : "text", index, double(index) / kReads,
                    100.0 * double(index) / double(kReads * kReadBytes), ms[0], ms[1],
                    ms[0] > 0 ? ms[1] / ms[0] : 0.0, lookupNs(store));
    }
    return ok;
}

// A large history is laid out on a worker: what holds the window is the change itself, then
// the longest turn of the event loop until the worker's rows are in.
void toggleStamps(ReceiveBox &box, std::vector<double> &held, std::vector<double> &gaps,
                  std::vector<double> &laidOut)
{
    // Both the change and a repaint() count as held, since repaint() paints before it returns,
    // unlike update(), which only posts a request.
    const SteadyClock::time_point t = SteadyClock::now();
    box.setStampsShown(!box.stampsShown());
    box.viewport()->repaint();
    held.push_back(msSince(t));
    double gap = 0;
    // A turn is asked to last 5 ms at most, so a longer one means that a single handler held the
    // thread. The wait gives up ten minutes after the change, and the time noted is then that of
    // giving up.
    while (box.relayingOut() && msSince(t) < 600000) {
        const SteadyClock::time_point turn = SteadyClock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        gap = std::max(gap, msSince(turn));
    }
    box.viewport()->repaint();
    gaps.push_back(gap);
    laidOut.push_back(msSince(t));
}

// Every action a user takes on the large history, the port's close and the exit last: each with
// the window's thread's longest gap. The terminal is gone afterwards.
bool runActions(HistoryActions &actions, std::unique_ptr<Terminal> &terminal,
                MessageRecorder &messenger, bool hex, const QString &savePath, qint64 emptyKiB,
                bool exitFull)
{
    // The box, its find bar and the port are reached through the terminal, so the action that
    // destroys it has to come last; after it only local values are used.
    ReceiveBox &box = *terminal->form().text1();
    const auto toggle = [&] {
        box.setStampsShown(!box.stampsShown());
        box.viewport()->repaint();
    };
    const auto laidOut = [&] {
        return !box.relayingOut();
    };
    // The label is chosen from the state before the change, so it names what the toggle is about
    // to do. Running it twice brings the box back to the state it was in.
    actions.run(box.stampsShown() ? "stamps off" : "stamps on", toggle, laidOut);
    actions.run(box.stampsShown() ? "stamps off" : "stamps on", toggle, laidOut);

    // From the start, the search reads all of it before it finds the text.
    const QString needle = markEnd(actions.pty(), box, hex);
    pressKeys(box, QKeySequence::MoveToStartOfDocument, Qt::Key_Home);
    bool found = false;
    FindBar &bar = *box.findBar();
    QObject::connect(&bar, &FindBar::found, &bar, [&] { found = true; });
    actions.run(
        "find",
        [&] {
            // The search is opened as a user would, from the context menu, whose action is looked
            // up by its object name "find"; the two must stay in step. The menu is owned here and
            // deleted at the end of the step.
            const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
            menu->findChild<QAction *>(QStringLiteral("find"))->trigger();
            bar.field()->setText(needle);
            bar.findNext();
        },
        // A failure says so; the search's progress, said beside the field too, stays until its
        // result has come.
        [&] {
            return found
                   || (!bar.isSearching() && !bar.status().isEmpty()
                       && !bar.status().startsWith(QStringLiteral("正在查找")));
        });
    std::printf("    the text at the end %s%s\n", found ? "found" : "NOT found, the bar says: ",
                found ? "" : qPrintable(bar.status()));
    bar.dismiss();
    box.jumpToEnd();

    // Messages recorded earlier are left out: with 2 before and 3 after the copy, one is reported
    // and mid(2) prints just that one.
    const qsizetype messages = messenger.messages.size();
    actions.run("select all, copy", [&] {
        pressKeys(box, QKeySequence::SelectAll, Qt::Key_A);
        pressKeys(box, QKeySequence::Copy, Qt::Key_C);
    });
    std::printf("    copy refused with %lld message(s): %s\n",
                qint64(messenger.messages.size() - messages),
                qPrintable(messenger.texts().mid(messages).join(QLatin1Char(' '))));
    box.jumpToEnd();

    bool saved = false;
    bool saveDone = false;
    // Connected before the save starts, so that its end can't be missed. A failed save also sets
    // saveDone, which ends the wait, while `saved` keeps the result. The captured locals outlive
    // the box, which the last action destroys.
    QObject::connect(&box, &ReceiveBox::saveFinished, &box, [&](bool ok) {
        saved = ok;
        saveDone = true;
    });
    actions.run(
        "save", [&] { box.saveToFile(); }, [&] { return saveDone; });
    QFile::remove(savePath);

    // Without this clear the exit has to destroy the full history, which is what exitFull
    // measures; with it, the exit finds an emptied box.
    if (!exitFull) {
        const qint64 beforeClear = statusKiB("VmRSS:");
        actions.run("clear", [&] { terminal->form().command3()->click(); });
        printClearMemory(beforeClear, emptyKiB);
    }
    Comm1 &comm = terminal->comm();
    // The same button opened the port in main; here its second click closes it. The action counts
    // as done when the port reports itself closed, not when the click returns.
    actions.run(
        "close the port", [&] { terminal->form().command5()->click(); },
        [&] { return !comm.portOpen(); }, HistoryActions::Losses::PortClosed);
    actions.run(
        exitFull ? "exit, full history" : "exit", [&] { terminal.reset(); }, {},
        HistoryActions::Losses::PortClosed);
    return found && saved;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt picks its platform when the application object is made, so this has to come first. A
    // platform already set in the environment is kept, which lets the benchmark run in a real
    // window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchOptions options("bench_history", QStringLiteral("Receive history benchmark"));
    const QCommandLineOption sizeOption =
        options.add(QStringLiteral("gib"), QStringLiteral("GiB fed through the pty per mode (4)."),
                    QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption bareOption =
        options.add(QStringLiteral("bare-gib"), QStringLiteral("GiB for the bare reader (1)."),
                    QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption modeOption = options.addMode();
    const QCommandLineOption fullOption = options.addFlag(
        QStringLiteral("cache-full"),
        QStringLiteral("The cache folder can't be written, so the oldest content keeps giving "
                       "way to a drop notice."));
    const QCommandLineOption indexOption = options.addFlag(
        QStringLiteral("index-only"),
        QStringLiteral("Only what the read times cost, in the store alone: no pty, no window."));
    const QCommandLineOption stampsOption = options.addFlag(
        QStringLiteral("stamps"),
        QStringLiteral("With the box's timestamps shown, in the gutter and in the save."));
    const QCommandLineOption lossyOption = options.addFlag(
        QStringLiteral("lossy-board"),
        QStringLiteral("During each action at the end (stamps on and off, find, select all and "
                       "copy, save, clear), a board writing 1 MB/s without blocking: the bytes "
                       "it lost."));
    const QCommandLineOption exitFullOption = options.addFlag(
        QStringLiteral("exit-full"),
        QStringLiteral("Leave the clear out, so that the exit destroys the whole history."));
    options.process(app);
    if (options.isSet(indexOption))
        return printIndexFigures() ? 0 : 2;
    // Every value is checked before the scratch folder is made: a refused one exits at once,
    // which would leave the folder behind.
    const qint64 total = options.whole(sizeOption, 1, kMaxGib, "GiB") * 1024 * kMiB;
    const qint64 bareTotal = options.whole(bareOption, 1, kMaxGib, "GiB") * 1024 * kMiB;
    // The flood has two stages, with the save between them at 1 GiB. Given 4 GiB, the feeder
    // pauses after the first and then sends three more; given 1, the second stage has nothing left
    // to send.
    const qint64 saveAt = std::min<qint64>(total, 1024 * kMiB);
    const QString mode = options.mode(modeOption);
    // A folder under a file can't be made: the spill fails as on a full disk, at once.
    QTemporaryDir scratch;
    const bool cacheFull = options.isSet(fullOption);
    if (cacheFull) {
        // Opening the blocker creates a plain file, and the cache path set below runs through it,
        // so no directory can be made there. The variable must be set before anything asks for the
        // cache location.
        QFile blocker(scratch.filePath(QStringLiteral("file")));
        if (!scratch.isValid() || !blocker.open(QIODevice::WriteOnly))
            return 1;
        qputenv("XDG_CACHE_HOME",
                QFile::encodeName(scratch.filePath(QStringLiteral("file/cache"))));
    }

    std::printf("bench_history: %lld MiB per mode, bare reader %lld MiB, platform %s, stamps %s\n",
                total / kMiB, bareTotal / kMiB, qPrintable(QGuiApplication::platformName()),
                options.isSet(stampsOption) ? "shown" : "hidden");
    bool ok = printIndexFigures();
    for (const bool hex : {false, true}) {
        if ((hex && mode == QLatin1String("text")) || (!hex && mode == QLatin1String("hex")))
            continue;
        const char *name = hex ? "hex" : "text";
        const QByteArray chunk = pattern(hex);
        PtyPair pty;
        if (!pty.isValid())
            return 1;
        // Measured before the terminal exists, so that no second reader takes bytes from the pty.
        const double bare = bareReaderMiBps(pty, chunk, bareTotal);

        MessageRecorder messenger;
        const TerminalSeams seams = seamsOnDevice(pty.slavePath(), messenger);
        auto terminal = std::make_unique<Terminal>(seams);
        terminal->show();
        QElapsedTimer exposing;
        exposing.start();
        // A window that isn't exposed gets no paint events, so the gaps measured later would mean
        // nothing. The wait ends after 5 seconds in any case.
        while (!(terminal->form().windowHandle() && terminal->form().windowHandle()->isExposed())
               && exposing.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ReceiveBox &box = *terminal->form().text1();
        box.setStampsShown(options.isSet(stampsOption));
        const qint64 unitsPerByte = hex ? kHexUnitsPerByte : 1;
        qint64 added = 0; // by the additions measured, beside what came through the pty
        const double addAt0 = additionUs(box, hex, &added);
        // Clears the box of the additions just measured, and `added` goes back to 0 with it;
        // otherwise the lengths waited for below would include text that is gone.
        terminal->form().command3()->click();
        added = 0;
        if (hex)
            terminal->form().option1()->click();
        terminal->form().command5()->click();
        if (!terminal->comm().portOpen()) {
            std::fprintf(stderr, "%s: the port did not open\n", name);
            return 1;
        }

        QCoreApplication::processEvents();
        const qint64 rssStart = statusKiB("VmRSS:");
        // Placed after the first additions and the port's opening, so that the peak covers the
        // flood and not the bare reader's run or the setup.
        resetPeak();
        PaintRecorder recorder;
        box.viewport()->installEventFilter(&recorder);
        // Shared with the feeder thread, hence atomic. The feeder sends whole chunks while it is
        // below this mark and sleeps at it; raising the mark to the total after the save starts
        // the second stage.
        std::atomic<qint64> allowed{saveAt};
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            for (qint64 sent = 0; sent < total && !stop;) {
                if (sent >= allowed) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                if (!pty.write(chunk))
                    break;
                sent += chunk.size();
            }
        });
        // Runs the window until the box holds what was fed so far.
        double floodMs = 0;
        std::vector<std::pair<SteadyClock::time_point, SteadyClock::time_point>> stages;
        const auto runUntil = [&](qint64 fed) {
            QEventLoop loop;
            // Bytes are turned into the box's units. In text mode the second stage of 4 GiB
            // expects 4294967296 + 1048576 units, the latter from the additions measured at 1 GiB.
            const qint64 expected = fed * unitsPerByte + added * unitsPerByte;
            QTimer poll;
            // After a drop the box holds less than came, which the counter still counts.
            const QLabel &received = *terminal->form().label10();
            const auto arrived = [&] {
                return box.length() >= expected || received.text().toLongLong() >= fed;
            };
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (arrived())
                    loop.quit();
            });
            poll.start(5);
            // The loop is the timer's context object, so a shot still pending when the stage ends
            // is dropped with the loop. After a timeout the return value below is false, as
            // neither condition has been met.
            QTimer::singleShot(kStageTimeoutMs, &loop, &QEventLoop::quit);
            const SteadyClock::time_point t = SteadyClock::now();
            loop.exec();
            // Only the waiting is summed, so the save and the measured additions don't lower the
            // throughput; floodWallMs, taken around everything, includes them.
            floodMs += msSince(t);
            stages.emplace_back(t, SteadyClock::now());
            return arrived();
        };
        const SteadyClock::time_point floodStart = SteadyClock::now();
        bool arrived = runUntil(saveAt);
        const double addAt1 = additionUs(box, hex, &added);

        // Saving a 1 GiB history, while the port stays open.
        const QString savePath =
            QDir(cacheFull ? scratch.path()
                           : QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                .filePath(QStringLiteral("bench-history-save.txt"));
        QDir().mkpath(QFileInfo(savePath).path());
        // The chooser answers with a fixed path. The save in runActions uses it too and it borrows
        // savePath, so the string has to live until the terminal is gone.
        box.setSavePathChooser([&](const QString &) { return savePath; });
        QEventLoop saving;
        bool saved = false;
        // The connection lasts as long as `saving`, so the later save in runActions calls it
        // again; by then `saved` has been printed, and quit() has no effect on a loop that isn't
        // running.
        QObject::connect(&box, &ReceiveBox::saveFinished, &saving, [&](bool done) {
            saved = done;
            saving.quit();
        });
        const SteadyClock::time_point saveStart = SteadyClock::now();
        box.saveToFile();
        saving.exec();
        const double saveMs = msSince(saveStart);
        const qint64 saveBytes = QFileInfo(savePath).size();
        QFile::remove(savePath);
        ok = ok && saved;

        allowed = total;
        // runUntil stands first so that the second stage runs even when the first one timed out;
        // the feeder must have its bytes read before it can be joined.
        arrived = runUntil(total) && arrived;
        const double floodWallMs = msSince(floodStart);
        feeder.join();
        box.viewport()->removeEventFilter(&recorder);
        // Peak and end are read before the next additions, the scrolling and the toggles, whose
        // memory would otherwise be counted as the flood's.
        const qint64 rssPeak = statusKiB("VmHWM:");
        const qint64 rssEnd = statusKiB("VmRSS:");
        const double addAt4 = additionUs(box, hex, &added);

        // While data arrives: when it stops (for the save), nothing needs painting.
        double longestGap = 0;
        // The stretches before the first paint and after the last count as gaps too. Paints at 10,
        // 30 and 90 ms in a stage of 100 ms give 10, 20, 60 and 10, so 60; a stage without paints
        // counts whole. Paints outside the stages are passed over.
        for (const auto &[from, to] : stages) {
            SteadyClock::time_point last = from;
            for (const SteadyClock::time_point t : recorder.paints) {
                if (t <= from || t > to)
                    continue;
                longestGap = std::max(longestGap, msSince(last, t));
                last = t;
            }
            longestGap = std::max(longestGap, msSince(last, to));
        }

        // The middle of the history lies in the file.
        QScrollBar *bar = box.verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        std::vector<double> paints;
        // After the first sample the view moves on by 1000, so the other 19 paint a different
        // place. The first is printed by itself but also enters the median.
        for (int i = 0; i < kPaintSamples; ++i) {
            const SteadyClock::time_point t = SteadyClock::now();
            box.viewport()->repaint();
            paints.push_back(msSince(t));
            if (i == 0)
                bar->setValue(bar->maximum() / 2 + 1000);
        }
        const double firstPaint = paints.front();
        // Showing or hiding the stamps lays the whole history out again, the file's part too.
        std::vector<double> toggles;
        std::vector<double> toggleGaps;
        std::vector<double> laidOut;
        for (int i = 0; i < 2; ++i)
            toggleStamps(box, toggles, toggleGaps, laidOut);

        const double mibps = double(total) / kMiB / (floodMs / 1000);
        std::printf("\n[%s] %lld MiB through the pty (%s), budget %lld MiB\n", name, total / kMiB,
                    hex ? "random bytes" : "ASCII lines with CR LF",
                    qint64(ReceiveStore::kDefaultMemoryBudgetBytes / kMiB));
        std::printf("  all arrived        %s (%.0f s in all, save included)\n",
                    arrived ? "yes" : "NO", floodWallMs / 1000);
        std::printf("  bare reader        %8.1f MiB/s over %lld MiB\n", bare, bareTotal / kMiB);
        std::printf("  into the box       %8.1f MiB/s   ratio %.2f (goal >= 0.30)\n", mibps,
                    bare > 0 ? mibps / bare : 0.0);
        std::printf("  RSS                start %lld MiB, peak %lld MiB, end - start %lld MiB "
                    "(goal: peak <= budget + 128 = %lld MiB)\n",
                    rssStart / 1024, rssPeak / 1024, (rssEnd - rssStart) / 1024,
                    qint64(ReceiveStore::kDefaultMemoryBudgetBytes / kMiB) + 128);
        std::printf("  4 KiB addition     median us: 0 GiB %.1f, 1 GiB %.1f, %lld GiB %.1f; "
                    "%lld/0 ratio %.2f (goal <= 1.5)\n",
                    addAt0, addAt1, total / (1024 * kMiB), addAt4, total / (1024 * kMiB),
                    addAt4 / addAt0);
        std::printf("  paints             %zu, longest gap %.1f ms (goal <= 50)\n",
                    recorder.paints.size(), longestGap);
        std::printf("  paint mid-history  %.2f ms first, %.2f ms median of %d\n", firstPaint,
                    median(paints), kPaintSamples);
        std::printf(
            "  stamps toggled     %.0f ms, and back %.0f ms held (the change, a paint); then "
            "longest gap %.0f / %.0f ms, all laid out in %.0f / %.0f ms\n",
            toggles[0], toggles[1], toggleGaps[0], toggleGaps[1], laidOut[0], laidOut[1]);
        // MB here are millions of bytes, unlike the MiB elsewhere: a file of exactly 1 GiB is 1073
        // MB and must be saved in about 5.4 s to meet the goal.
        std::printf("  save of 1 GiB      %s, %lld MB in %.0f ms: %.0f MB/s (goal >= 200)\n",
                    saved ? "ok" : "FAILED", saveBytes / 1000000, saveMs,
                    double(saveBytes) / 1e6 / (saveMs / 1000));
        std::printf("  messages           %lld\n", qint64(messenger.messages.size()));
        // The reads are stamped by the receive handler; without it the index stays empty.
        const qint64 index = box.readTimesBytes();
        std::printf(
            "  read times         %lld KiB, %.4f %% of the bytes received (goal <= 2 %%)%s\n",
            index / 1024, 100.0 * double(index) / double(total),
            index == 0 ? ": no read was stamped" : "");
        std::printf("  kept in the box    %lld MiB of units%s\n", qint64(box.length()) / kMiB,
                    cacheFull ? " (cache folder unwritable: the oldest gave way to drop notices)"
                              : "");
        HistoryActions actions(pty, chunk, options.isSet(lossyOption));
        // The terminal is destroyed in here, and `box` with it, so everything printed from the box
        // comes before this call. The call stands left of `&& ok` so that the actions run even
        // after an earlier failure.
        ok = runActions(actions, terminal, messenger, hex, savePath, rssStart,
                        options.isSet(exitFullOption))
             && ok;
        ok = ok && arrived;
        stop = true;
    }
    // 2 means that the runs finished but a save, a search or the arrival of the data failed; 1 is
    // returned earlier when the setup fails. The goals printed beside the figures don't change the
    // exit code.
    return ok ? 0 : 2;
}
