#pragma once

#include "core/send/filesenderpace.h"
#include "core/send/filesenderreader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace ostrel {

class Comm1;

// Sends a file's bytes through the port as they are, paced by the line: what waits for the line
// stays under the port's pending-output bound, and is topped up as the port writes. The file is
// read a chunk at a time on a thread of its own (FileSenderReader), so its size costs no memory
// and a file that stalls never holds the window's thread.
//
// What counts as sent: the bytes the port has written. A send stopped by cancel() or by a file
// that can't be read goes on to count what it had already handed to the port, since the port
// writes that out all the same; a port closed or lost discards what waited, so there only what
// was written counts.
class FileSender : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Done, Cancelled, Failed };
    Q_ENUM(Outcome)

    // How often the port and its output are looked at besides the port's own signals, for a
    // write that signals nothing and a port closed without a word.
    static constexpr int kTickMs = 100;
    // Progress is told at most this often, and at the end.
    static constexpr int kProgressMs = 50;

    explicit FileSender(Comm1 &comm, QObject *parent = nullptr);
    // Lets the reader go without waiting for it; what was handed to the port stays there.
    ~FileSender() override;

    // Begins sending the file; false while a send runs. Returns at once: the file is opened on the
    // reader's thread, and what it can't give is told by finished().
    [[nodiscard]] bool start(const QString &path);
    // Stops at once: nothing more is handed to the port, and finished() follows with Cancelled.
    void cancel();

    bool isSending() const { return m_reader != nullptr; }
    qint64 bytesSent() const { return m_gone; }
    // -1 until the file is open, and for what has no size (a pipe).
    qint64 totalBytes() const { return m_total; }
    // The time left from the recent rate; -1 while unknown.
    qint64 msecsLeft() const;

signals:
    void progressed(qint64 sent, qint64 total);
    // Once per start. sent is what counts as sent (above); reason is empty unless Failed.
    void finished(FileSender::Outcome outcome, qint64 sent, const QString &reason);

private:
    void onReader();
    void onWritten();
    void onTick();
    void onDeviceLost();
    void pump();
    bool fetch();
    bool handOn();
    void gone(qint64 bytes);
    void tellProgress(bool now);
    void finish(Outcome outcome, qint64 sent, const QString &reason);

    Comm1 &m_comm;
    std::unique_ptr<FileSenderReader> m_reader;
    QByteArray m_chunk; // the chunk being handed on, from m_offset
    qsizetype m_offset = 0;
    FileSenderReader::Status m_status;
    OutputLedger m_ledger;
    SendRate m_rate;
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_lastProgressMs = -1;
    bool m_pumping = false;
    qint64 m_handed = 0;
    qint64 m_gone = 0;
    qint64 m_total = -1;
};

} // namespace ostrel
