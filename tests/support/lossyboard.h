#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <thread>

namespace ostrel {

// A board behind a real UART, played on a pty's master: a piece every millisecond on a steady
// schedule, written without blocking, and whatever the pty won't take at once is counted as lost
// and never sent again, as a UART drops what nobody reads in time. The bytes are `pattern` over
// and over, so a reader can check what it got against stream().
class LossyBoard
{
public:
    // The master must be non-blocking, as PtyPair's is.
    LossyBoard(int masterFd, qint64 bytesPerSecond, QByteArray pattern);
    ~LossyBoard();
    LossyBoard(const LossyBoard &) = delete;
    LossyBoard &operator=(const LossyBoard &) = delete;

    // Writes until stop(), or until `total` bytes were offered (0: no end).
    void start(qint64 total = 0);
    void stop();
    bool finished() const { return m_finished; }

    qint64 offered() const { return m_offered; }
    qint64 lost() const { return m_lost; }
    // Writes that the pty refused, whole or in part.
    qint64 refusals() const { return m_refusals; }
    // The first `bytes` of what the board sends when nothing is lost.
    QByteArray stream(qint64 bytes) const;

private:
    void run(qint64 total);

    const int m_fd;
    const qint64 m_pieceBytes;
    const QByteArray m_pattern;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<qint64> m_offered{0};
    std::atomic<qint64> m_lost{0};
    std::atomic<qint64> m_refusals{0};
};

} // namespace ostrel
