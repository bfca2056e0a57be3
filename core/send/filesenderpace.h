#pragma once

#include <QtGlobal>

#include <deque>

namespace ostrel {

// Which of the bytes waiting for the line are a sender's own. The port writes in order, so
// whatever else was sent meanwhile (the send box, a saved command) is kept as a run of foreign
// bytes between the sender's. What has been written is told by what still waits: the port tells
// of a write only when it writes again, so the last write before a line that stalls, or a port
// that closes, would never be told.
class OutputLedger
{
public:
    // pending is what waits for the line now, just before the sender adds `bytes` of its own.
    void handed(qint64 bytes, qint64 pending);
    // pending is what waits for the line now; returns how many of the sender's own bytes were
    // written since the last look. Bytes sent by someone else after the sender's last one make it
    // count late, never too many.
    qint64 settle(qint64 pending);
    qint64 ownWaiting() const { return m_own; }

private:
    qint64 written(qint64 bytes);

    struct Run
    {
        bool own;
        qint64 bytes;
    };
    std::deque<Run> m_runs;
    qint64 m_known = 0; // all bytes of the runs
    qint64 m_own = 0;   // the sender's among them
};

// The time left, from the rate of the last few seconds: the rate of a whole send would lag
// behind a change of baud rate, or a board that stopped reading for a while.
class SendRate
{
public:
    static constexpr qint64 kWindowMs = 5000;
    // Less than this span of samples gives no estimate.
    static constexpr qint64 kLeastSpanMs = 500;

    void add(qint64 msecs, qint64 bytesGone);
    // -1 while unknown: too few samples, or nothing went in the window.
    qint64 msecsLeft(qint64 bytesLeft) const;

private:
    struct Sample
    {
        qint64 msecs;
        qint64 gone;
    };
    std::deque<Sample> m_samples;
};

} // namespace ostrel
