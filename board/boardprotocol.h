#pragma once

#include "board/boardclock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace ostrel::board {

// Finds time codes in the received byte stream: every run of 16 decimal digits, however the
// stream was cut into reads.
class TimeCodeDetector
{
public:
    // The codes that this chunk completes, in the order they arrived. A non-digit drops the run
    // so far; a completed code starts a fresh run, so 32 digits in a row are two codes.
    QList<QByteArray> feed(QByteArrayView bytes);

    qsizetype pendingDigits() const { return m_run.size(); }

private:
    QByteArray m_run;
};

// What the board does with the bytes it receives: it echoes each byte as it arrives, unchanged,
// and each time code it recognises also sets its clock. So a time code comes back as exactly its
// 16 characters and every other byte comes back as itself.
class BoardProtocol
{
public:
    explicit BoardProtocol(const BoardClock &clock);

    // Returns the reply to send for this chunk.
    QByteArray receive(QByteArrayView bytes);

    const BoardClock &clock() const { return m_clock; }
    BoardClock &clock() { return m_clock; }

    int timeCodesAccepted() const { return m_accepted; }
    int timeCodesRejected() const { return m_rejected; }

private:
    BoardClock m_clock;
    TimeCodeDetector m_detector;
    int m_accepted = 0;
    int m_rejected = 0;
};

} // namespace ostrel::board
