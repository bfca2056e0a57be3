#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>

namespace ostrel {

// Appends bytes to a file as they come, on a thread of its own, so a slow or failing disk never
// holds up the window. Every byte handed over reaches the system within a moment, and the disk
// at least once a second; what waits for the disk is bounded.
class RunningLog : public QObject
{
    Q_OBJECT
public:
    // Bytes handed over but not yet written may take this much; beyond it the disk can't keep
    // up with the line, and the log stops rather than grow or drop bytes unseen.
    static constexpr qint64 kMaxPendingBytes = 64 * 1024 * 1024;
    // At most this long between pushes to the disk, and between checks that the file is still
    // there under its name.
    static constexpr int kSyncIntervalMs = 1000;
    // A write that has not returned for this long at a stop has hung (a stalled pipe, a network
    // drive gone): the stop gives up what waits rather than hold the window.
    static constexpr int kHungWriteMs = 500;

    explicit RunningLog(QObject *parent = nullptr);
    // Stops as stop() does, without waiting for the writer.
    ~RunningLog() override;

    // Opens the file for appending, creating it if need be: what it holds stays. Stops a log
    // already running first. False with errorString() when the file can't be opened.
    [[nodiscard]] bool start(const QString &path);
    // Returns at once: the writer writes what waits and closes the file on its own. False with
    // errorString() when the log had failed, or when a write had hung and what waited was given
    // up (the reason counts it); failed() is not raised for it.
    [[nodiscard]] bool stop();
    // Takes a copy; nothing when no log runs.
    void append(QByteArrayView bytes);

    bool isRunning() const { return m_session != nullptr; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

signals:
    // A write failed (or the file went away) while running: the log has stopped, and
    // errorString() holds the reason. Raised once per log.
    void failed(const QString &path, const QString &reason);

private:
    struct Session;
    void onWriterFailed(const Session *session);

    std::shared_ptr<Session> m_session;
    std::shared_ptr<Session> m_ended; // the last one stopped, written out before the next

    QString m_path;
    QString m_error;
};

} // namespace ostrel
