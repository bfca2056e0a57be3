#pragma once

// What each thing a user does to a large history costs the window's thread: its longest gap,
// from a 1 ms timer on that thread, and with a lossy board what a board writing 1 MB/s without
// blocking lost meanwhile.

#include "core/text/hexrender.h"
#include "lossyboard.h"
#include "ptypair.h"
#include "widgets/receive/receivebox.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

namespace ostrel {

// A timer that asks for a tick every millisecond: whatever holds the thread shows as the longest
// interval between two ticks (or between the last tick and the end).
class GapProbe : public QObject
{
public:
    GapProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_last = Clock::now();
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longest;
    }

private:
    using Clock = std::chrono::steady_clock;
    void tick()
    {
        const Clock::time_point now = Clock::now();
        m_longest =
            std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
    }

    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
};

class HistoryActions
{
public:
    // The goal for every action's longest gap.
    static constexpr double kGoalMs = 50;
    // After an action the board goes on for this long, so that what the window does once it is
    // free again (a paint, the arrivals it held) counts too.
    static constexpr int kTailMs = 500;
    static constexpr qint64 kLossyBytesPerSecond = 1000 * 1000;
    static constexpr int kDoneTimeoutMs = 600 * 1000;

    HistoryActions(PtyPair &pty, QByteArray piece, bool lossy)
        : m_pty(pty)
        , m_piece(std::move(piece))
        , m_lossy(lossy)
    {}

    enum class Losses { Counted, PortClosed };

    // Runs action, then the event loop until done() (if given) and for the tail, and prints the
    // longest gap, the time until done, and what the board lost. A closed port reads nothing, so
    // after a close or an exit every byte would count as lost: the board stays silent then.
    void run(const char *name, const std::function<void()> &action,
             const std::function<bool()> &done = {}, Losses losses = Losses::Counted)
    {
        std::optional<LossyBoard> board;
        if (m_lossy && losses == Losses::Counted) {
            board.emplace(m_pty.masterFd(), kLossyBytesPerSecond, m_piece.left(4093));
            board->start();
        }
        GapProbe probe;
        probe.start();
        const auto start = std::chrono::steady_clock::now();
        action();
        if (done)
            runUntil(done);
        const double doneMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        runFor(kTailMs);
        const double gap = probe.stop();
        if (board)
            board->stop();
        m_worst = std::max(m_worst, gap);
        std::printf("  action %-17s longest gap %6.1f ms (goal <= %.0f)%s, done in %6.0f ms", name,
                    gap, kGoalMs, gap > kGoalMs ? " OVER" : "", doneMs);
        if (board)
            std::printf("; lossy board: %lld of %lld bytes lost in %lld refusals (goal 0)\n",
                        board->lost(), board->offered(), board->refusals());
        else if (m_lossy)
            std::printf("; lossy board: not counted, the port is closed and nothing reads it\n");
        else
            std::printf("\n");
    }

    double worstGap() const { return m_worst; }
    PtyPair &pty() const { return m_pty; }

    static void runFor(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    static bool runUntil(const std::function<bool()> &done)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(2);
        QTimer::singleShot(kDoneTimeoutMs, &loop, &QEventLoop::quit);
        if (!done())
            loop.exec();
        return done();
    }

private:
    PtyPair &m_pty;
    const QByteArray m_piece;
    const bool m_lossy;
    double m_worst = 0;
};

// A text found only at the end of the history, as the box shows it: the search that finds it
// reads all of it, whichever way round it goes.
inline QString markEnd(PtyPair &pty, ReceiveBox &box, bool hex)
{
    const QByteArray mark = hex ? QByteArray("\x0b\xad\xf0\x0d\x31\x7e\x00\xc3\x5a\x96\x0f"
                                             "\xe1\x42\x99\x27\xd8",
                                             16)
                                : QByteArray("\r\nOSTREL-END-OF-HISTORY-31\r\n");
    // What the lossy board handed the pty before it stopped may still be on its way; the mark
    // is counted from where the box stands once nothing more comes, or it would be searched for
    // before its last part has arrived.
    QElapsedTimer still;
    still.start();
    qint64 settled = box.length();
    (void)HistoryActions::runUntil([&] {
        if (box.length() != settled) {
            settled = box.length();
            still.restart();
        }
        return still.elapsed() >= 200;
    });
    const qint64 expected = box.length() + mark.size() * (hex ? kHexUnitsPerByte : 1);
    if (!pty.write(mark) || !HistoryActions::runUntil([&] { return box.length() >= expected; }))
        return {};
    return hex ? renderHex(mark).trimmed() : QStringLiteral("OSTREL-END-OF-HISTORY-31");
}

inline void pressKeys(QWidget &widget, QKeySequence::StandardKey key, int qtKey)
{
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::ControlModifier);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::ControlModifier);
    if (!press.matches(key))
        std::fprintf(stderr, "Ctrl+%c is not the standard key here\n", char(qtKey));
    QCoreApplication::sendEvent(&widget, &press);
    QCoreApplication::sendEvent(&widget, &release);
}

} // namespace ostrel
