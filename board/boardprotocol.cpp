/*
 * Echoes the received bytes and passes them through a digit detector whose full runs set the
 * clock. An unfinished run waits in the detector for the next chunk.
 */
#include "board/boardprotocol.h"

namespace ostrel::board {

QList<QByteArray> TimeCodeDetector::feed(QByteArrayView bytes)
{
    QList<QByteArray> codes;
    for (char c : bytes) {
        if (c < '0' || c > '9') {
            m_run.clear();
            continue;
        }
        m_run.append(c);
        if (m_run.size() == kTimeCodeLength) {
            codes.append(m_run);
            // Without this the run would grow past 16 and match no more until a non-digit came.
            m_run.clear();
        }
    }
    return codes;
}

BoardProtocol::BoardProtocol(const BoardClock &clock)
    : m_clock(clock)
{}

QByteArray BoardProtocol::receive(QByteArrayView bytes)
{
    for (const QByteArray &code : m_detector.feed(bytes)) {
        if (m_clock.setFromTimeCode(code))
            ++m_accepted;
        else
            ++m_rejected;
    }
    return bytes.toByteArray();
}

} // namespace ostrel::board
