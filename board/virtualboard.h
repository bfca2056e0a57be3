#pragma once

#include "board/boardoptions.h"
#include "board/boardprotocol.h"
#include "board/flood.h"
#include "board/wave.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <csignal>

namespace ostrel::board {

constexpr char kGreeting[] = "Ostrel virtual board ready\r\n";

// The board on the master end of a pseudo-terminal pair: it opens the pair, then greets and
// answers on it until asked to stop.
class VirtualBoard
{
public:
    explicit VirtualBoard(const BoardOptions &options);
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard &) = delete;
    VirtualBoard &operator=(const VirtualBoard &) = delete;

    // Opens the pair and sets the device side raw, so what another program writes reaches the
    // board byte for byte.
    [[nodiscard]] bool open(QString *error);

    // The device another program opens, e.g. "/dev/pts/7".
    QByteArray devicePath() const { return m_devicePath; }

    // Serves until `stop` becomes non-zero. The stop signals are expected to be blocked, and are
    // let in only while waiting (through `waitMask`), so a stop is never missed between the check
    // and the wait.
    [[nodiscard]] bool run(const volatile std::sig_atomic_t &stop, const sigset_t &waitMask,
                           QString *error);

private:
    // Each returns false when the line is down (the device side is not open anywhere); the board
    // then waits a little and tries again.
    bool readInput();
    bool writeOutput();
    void queueReply(QByteArrayView bytes);
    void sendClockLine();
    void sendWaveLines();
    int pollTimeoutMs(std::chrono::steady_clock::time_point nextTick) const;
    // The clock's and the wave's lines that fall due; a time code restarts the clock's second.
    void runTimers(std::chrono::steady_clock::time_point &nextTick, int &timeCodesSeen);
    bool earlierOutputUnread() const;

    BoardOptions m_options;
    BoardProtocol m_protocol;
    FloodSource m_flood;
    WaveSource m_wave;
    std::chrono::steady_clock::time_point m_nextWave;
    int m_master = -1;
    // Held open by the board itself so that the pair never hangs up while the terminal program
    // closes and reopens the device.
    int m_slave = -1;
    QByteArray m_devicePath;
    // Greeting, echoes and clock lines; they go out before the next flood piece.
    QByteArray m_reply;
    QByteArray m_floodPiece;
    qsizetype m_floodWritten = 0;
};

} // namespace ostrel::board
