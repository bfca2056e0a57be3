#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel {

// A pseudo-terminal pair: the program opens the slave path as its serial device, and the test
// plays the board on the master.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Writes all of data to the master, from any thread; false on an error or a 30 s stall.
    bool write(const QByteArray &data);
    // Reads what has arrived at the master within timeoutMs, stopping early once at least
    // `atLeast` bytes are in.
    QByteArray read(int atLeast, int timeoutMs = 10000);
    // Reads what is waiting now, without waiting.
    QByteArray readAvailable();

    // The board goes away: the master closes and the slave sees a hang-up.
    void closeMaster();

private:
    // The board's side. No slave descriptor is held: the port under test opens the slave alone,
    // so its exclusive open holds and closing the master shows it a hang-up.
    int m_master = -1;
    QString m_slavePath;
};

} // namespace ostrel
