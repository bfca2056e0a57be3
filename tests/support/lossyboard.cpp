/*
 * Plays the board from a thread of its own: start() launches run(), which offers a piece and moves
 * on whether or not the descriptor took it, while atomic counters let the test read along.
 */
#include "lossyboard.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace ostrel {

LossyBoard::LossyBoard(int masterFd, qint64 bytesPerSecond, QByteArray pattern)
    : m_fd(masterFd)
    , m_pieceBytes(qMax<qint64>(1, bytesPerSecond / 1000))
    , m_pattern(pattern.isEmpty() ? QByteArray(1, 'x') : std::move(pattern))
{}

LossyBoard::~LossyBoard()
{
    stop();
}

void LossyBoard::start(qint64 total)
{
    // Assigning to a std::thread that is still joinable ends the process, so an earlier run is
    // joined first.
    stop();
    m_stop = false;
    m_finished = false;
    m_thread = std::thread([this, total] { run(total); });
}

void LossyBoard::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray LossyBoard::stream(qint64 bytes) const
{
    QByteArray out;
    out.reserve(qsizetype(bytes));
    while (out.size() < bytes)
        out += m_pattern.left(qsizetype(bytes - out.size()));
    return out;
}

void LossyBoard::run(qint64 total)
{
    // One pattern longer than a piece, so a piece can start anywhere in the pattern: with 10 and
    // 25 bytes, the last start is 9, and 9 + 25 fits in 35.
    const QByteArray piece = stream(m_pieceBytes + m_pattern.size());
    auto next = std::chrono::steady_clock::now();
    qint64 position = m_offered; // where in the pattern the next piece starts
    while (!m_stop && (total <= 0 || m_offered < total)) {
        const qint64 size = total > 0 ? qMin(m_pieceBytes, total - m_offered) : m_pieceBytes;
        const char *from = piece.constData() + position % m_pattern.size();
        qint64 sent = 0;
        while (sent < size) {
            const ssize_t n = ::write(m_fd, from + sent, size_t(size - sent));
            if (n > 0)
                sent += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        if (sent < size) {
            m_lost += size - sent;
            ++m_refusals;
        }
        m_offered += size;
        position += size;
        // Counted from the last due time, so a late piece is caught up.
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
    m_finished = true;
}

} // namespace ostrel
