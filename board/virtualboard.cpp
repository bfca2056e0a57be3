#include "board/virtualboard.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel::board {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kRetryIntervalMs = 100;
constexpr auto kClockPeriod = std::chrono::seconds(1);
// After a stall the wave goes on from now rather than racing to catch up.
constexpr int kMaxWaveCatchUpLines = 100;
constexpr qsizetype kStaleWaveBytes = 16 * 1024;
constexpr int kReadChunkBytes = 4096;
constexpr int kFloodPieceBytes = 4096;
// A peer that writes but never reads could otherwise make the echo queue grow without bound;
// beyond this the board drops what it would have echoed, as a real UART would overrun.
constexpr qsizetype kMaxReplyBacklogBytes = 1 << 20;
// Bounds the work of one round, so reading and writing take turns under a flood.
constexpr int kMaxTransfersPerRound = 64;

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

timespec toTimespec(int ms)
{
    return timespec{ms / 1000, long(ms % 1000) * 1000000L};
}

} // namespace

VirtualBoard::VirtualBoard(const BoardOptions &options)
    : m_options(options)
    , m_protocol(BoardClock::fromLocalTime(QDateTime::currentDateTime()))
    , m_flood(options.flood)
{}

VirtualBoard::~VirtualBoard()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool VirtualBoard::open(QString *error)
{
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        *error = systemError("openpty");
        return false;
    }
    termios attributes{};
    if (::tcgetattr(m_slave, &attributes) != 0) {
        *error = systemError("tcgetattr");
        return false;
    }
    ::cfmakeraw(&attributes);
    if (::tcsetattr(m_slave, TCSANOW, &attributes) != 0) {
        *error = systemError("tcsetattr");
        return false;
    }
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = systemError("fcntl");
        return false;
    }
    char name[256] = {};
    if (::ttyname_r(m_slave, name, sizeof name) != 0) {
        *error = systemError("ttyname_r");
        return false;
    }
    m_devicePath = name;
    return true;
}

bool VirtualBoard::run(const volatile std::sig_atomic_t &stop, const sigset_t &waitMask,
                       QString *error)
{
    // Sent at once: the pty keeps it until someone opens the device and reads, so the terminal
    // program sees it on its first open however late that comes.
    queueReply(kGreeting);
    auto nextTick = SteadyClock::now() + kClockPeriod;
    int timeCodesSeen = 0;
    m_nextWave = SteadyClock::now();

    while (!stop) {
        const int timeoutMs = pollTimeoutMs(nextTick);
        pollfd master{m_master, POLLIN, 0};
        const bool floodDue = m_options.flood != FloodMode::Off;
        if (!m_reply.isEmpty() || floodDue)
            master.events |= POLLOUT;

        timespec timeout = toTimespec(timeoutMs);
        const int ready = ::ppoll(&master, 1, &timeout, &waitMask);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            *error = systemError("ppoll");
            return false;
        }

        bool lineUp = true;
        if (master.revents & (POLLIN | POLLHUP | POLLERR))
            lineUp = readInput();
        if (lineUp && (master.revents & POLLOUT))
            lineUp = writeOutput();
        if (!lineUp) {
            // Poll would report the hang-up again at once; pause instead of spinning.
            timespec pause = toTimespec(kRetryIntervalMs);
            ::ppoll(nullptr, 0, &pause, &waitMask);
        }

        runTimers(nextTick, timeCodesSeen);
    }
    return true;
}

// Until the next clock line or wave line falls due, polling at least every retry interval.
int VirtualBoard::pollTimeoutMs(SteadyClock::time_point nextTick) const
{
    int timeoutMs = kRetryIntervalMs;
    if (m_options.clock) {
        const auto untilTick =
            std::chrono::ceil<std::chrono::milliseconds>(nextTick - SteadyClock::now()).count();
        timeoutMs = int(std::clamp<long long>(untilTick, 0, kRetryIntervalMs));
    }
    if (m_options.waveRate > 0) {
        const auto untilWave =
            std::chrono::ceil<std::chrono::milliseconds>(m_nextWave - SteadyClock::now()).count();
        timeoutMs = int(std::clamp<long long>(untilWave, 0, timeoutMs));
    }
    return timeoutMs;
}

void VirtualBoard::runTimers(SteadyClock::time_point &nextTick, int &timeCodesSeen)
{
    if (m_protocol.timeCodesAccepted() != timeCodesSeen) {
        // The second starts when the clock is set, so the next line is exactly one second
        // after the time code.
        timeCodesSeen = m_protocol.timeCodesAccepted();
        nextTick = SteadyClock::now() + kClockPeriod;
    }
    if (m_options.clock && SteadyClock::now() >= nextTick) {
        // After a stall (e.g. a suspended machine) the clock jumps rather than racing to
        // catch up with a burst of lines.
        while (nextTick <= SteadyClock::now()) {
            m_protocol.clock().advanceSeconds(1);
            nextTick += kClockPeriod;
        }
        sendClockLine();
    }
    if (m_options.waveRate > 0 && SteadyClock::now() >= m_nextWave)
        sendWaveLines();
}

bool VirtualBoard::readInput()
{
    char buffer[kReadChunkBytes];
    for (int round = 0; round < kMaxTransfersPerRound; ++round) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            queueReply(m_protocol.receive(QByteArrayView(buffer, n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // End of file or EIO: nobody holds the device side. Not the board's cue to stop.
        return false;
    }
    return true;
}

bool VirtualBoard::writeOutput()
{
    for (int round = 0; round < kMaxTransfersPerRound; ++round) {
        const bool floodPieceOpen = m_floodWritten < m_floodPiece.size();
        const bool fromReply = !floodPieceOpen && !m_reply.isEmpty();
        const char *data = nullptr;
        qsizetype size = 0;
        if (fromReply) {
            data = m_reply.constData();
            size = m_reply.size();
        } else if (m_options.flood != FloodMode::Off) {
            if (!floodPieceOpen) {
                m_floodPiece = m_flood.next(kFloodPieceBytes);
                m_floodWritten = 0;
            }
            data = m_floodPiece.constData() + m_floodWritten;
            size = m_floodPiece.size() - m_floodWritten;
        } else {
            return true;
        }

        const ssize_t n = ::write(m_master, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            return false;
        }
        if (fromReply)
            m_reply.remove(0, n);
        else
            m_floodWritten += n;
    }
    return true;
}

void VirtualBoard::queueReply(QByteArrayView bytes)
{
    const qsizetype room = kMaxReplyBacklogBytes - m_reply.size();
    m_reply.append(bytes.first(std::clamp<qsizetype>(bytes.size(), 0, room)));
}

void VirtualBoard::sendClockLine()
{
    // Without a flood, output nobody has read yet means nobody has the port open: drop the line,
    // so that opening the port later does not bring a burst of stale times.
    if (m_options.flood == FloodMode::Off && earlierOutputUnread())
        return;
    queueReply(m_protocol.clock().line());
}

void VirtualBoard::sendWaveLines()
{
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / m_options.waveRate);
    int due = 0;
    while (m_nextWave <= SteadyClock::now() && due < kMaxWaveCatchUpLines) {
        m_nextWave += period;
        ++due;
    }
    if (m_nextWave <= SteadyClock::now())
        m_nextWave = SteadyClock::now() + period;
    // As with the clock, lines nobody reads would come as a stale burst on the next open; but
    // a few in flight to a reader are the normal state at a high rate.
    int waiting = 0;
    if (::ioctl(m_slave, FIONREAD, &waiting) != 0)
        waiting = 0;
    if (m_options.flood == FloodMode::Off && m_reply.size() + waiting > kStaleWaveBytes)
        return;
    for (int i = 0; i < due; ++i)
        queueReply(m_wave.nextLine());
}

bool VirtualBoard::earlierOutputUnread() const
{
    if (!m_reply.isEmpty())
        return true;
    int waiting = 0;
    return ::ioctl(m_slave, FIONREAD, &waiting) == 0 && waiting > 0;
}

} // namespace ostrel::board
