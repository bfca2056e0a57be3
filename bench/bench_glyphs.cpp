// A burst of characters the font has never drawn, every one of the Basic Multilingual Plane
// once, into a shown receive box: the longest time the window's thread was held, and when the
// rows settled. Run on the offscreen platform, once per process: fonts are measured only once.

#include "benchoptions.h"
#include "core/receivedinput.h"
#include "widgets/receive/receivebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

using namespace ostrel;

namespace {

constexpr int kHeartbeatMs = 1;
constexpr qint64 kLongGapMs = 50;
constexpr int kQuietMs = 3000; // no paint for this long: the rows have settled

QStringList everyBmpCharacter(qsizetype readUnits)
{
    QString text;
    for (char32_t c = 0x20; c < 0x10000; ++c) {
        if (!QChar::isSurrogate(c))
            text += QChar(char16_t(c));
    }
    QStringList reads;
    for (qsizetype at = 0; at < text.size(); at += readUnits)
        reads += text.mid(at, readUnits);
    return reads;
}

// Counts the box's paints and when the last came.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(const QElapsedTimer &clock)
        : m_clock(clock)
    {}
    int paints = 0;
    qint64 lastPaintMs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastPaintMs = m_clock.elapsed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchOptions options("bench_glyphs", QStringLiteral("Unseen characters benchmark"));
    const QCommandLineOption measuresOption = options.add(
        QStringLiteral("measures"),
        QStringLiteral("Characters measured a frame, 0 for all at once (the box's own)."),
        QStringLiteral("n"), QString::number(ReceiveBox::kGlyphMeasuresPerFrame));
    const QCommandLineOption readOption = options.add(
        QStringLiteral("read-units"),
        QStringLiteral("UTF-16 units a read hands over (65536: the whole burst at once, as "
                       "when the window was busy while it came)."),
        QStringLiteral("n"), QStringLiteral("65536"));
    options.process(app);
    const qint64 measures = options.whole(measuresOption, 0, 1 << 20, "characters");
    const qint64 readUnits = options.whole(readOption, 1, 1 << 20, "units");

    ReceiveBox box;
    box.setFocusPolicy(Qt::NoFocus); // a blinking caret would repaint for ever
    box.setGlyphMeasuresPerFrame(measures == 0 ? GlyphAdvances::kUnlimited : int(measures));
    box.resize(900, 700);
    box.show();
    QElapsedTimer clock;
    clock.start();
    while (!(box.windowHandle() && box.windowHandle()->isExposed()) && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const QStringList reads = everyBmpCharacter(readUnits);
    PaintWatch watch(clock);
    box.viewport()->installEventFilter(&watch);
    qint64 longestGapMs = 0;
    QStringList longGaps;
    qint64 lastBeatMs = 0;
    qsizetype next = 0;
    QTimer heartbeat; // a gap between beats is time the window could not answer
    QObject::connect(&heartbeat, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.elapsed();
        longestGapMs = std::max(longestGapMs, now - lastBeatMs);
        if (now - lastBeatMs > kLongGapMs)
            longGaps += QString::number(now - lastBeatMs);
        lastBeatMs = now;
        if (next < reads.size()) {
            ReceivedInput input;
            input.text = reads.at(next++);
            input.count = input.text.size();
            box.append(input);
        } else if (now - watch.lastPaintMs > kQuietMs) {
            app.quit();
        }
    });
    const qint64 startMs = clock.elapsed();
    lastBeatMs = startMs;
    heartbeat.start(kHeartbeatMs);
    app.exec();

    std::printf("bench_glyphs: %lld characters in %lld reads, measures a frame %s, platform %s\n",
                qint64(reads.join(QString()).size()), qint64(reads.size()),
                measures == 0 ? "all" : qPrintable(QString::number(measures)),
                qPrintable(QGuiApplication::platformName()));
    std::printf("  longest gap %lld ms; gaps over %lld ms: %s; %d paints, the last %lld ms after "
                "the first read; %lld rows\n",
                longestGapMs, kLongGapMs,
                longGaps.isEmpty() ? "none" : qPrintable(longGaps.join(QLatin1String(", "))),
                watch.paints, watch.lastPaintMs - startMs, box.rowCount());
    return 0;
}
