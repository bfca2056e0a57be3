#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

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

    explicit RunningLog(QObject *parent = nullptr);
    // Writes what waits, as stop() does.
    ~RunningLog() override;

    // Opens the file for appending, creating it if need be: what it holds stays. Stops a log
    // already running first. False with errorString() when the file can't be opened.
    [[nodiscard]] bool start(const QString &path);
    // Writes what waits and closes the file. False with errorString() when that write failed;
    // failed() is not raised for it.
    [[nodiscard]] bool stop();
    // Takes a copy; nothing when no log runs.
    void append(QByteArrayView bytes);

    bool isRunning() const { return m_session != nullptr; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

signals:
    // A write failed (or the file went away) while running: the log has stopped, and
    // errorString() holds the system's reason. Raised once per log.
    void failed(const QString &path, const QString &reason);

private:
    struct Session;
    void finish();
    void onWriterFailed(const std::shared_ptr<Session> &session);

    std::shared_ptr<Session> m_session;
    QThread *m_writer = nullptr;
    QString m_path;
    QString m_error;
};

} // namespace ostrel
