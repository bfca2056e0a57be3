#include "core/files/runninglog.h"

#include "core/files/systemreason.h"
#include "core/texts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cerrno>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ostrel {

// Bytes are handed over into blocks of this size, reused once written, so that a hand-over
// costs a copy into memory already there: a buffer that grew and moved under a flood would
// stall the receiving thread for milliseconds.
constexpr qsizetype kBlockBytes = 1024 * 1024;
constexpr int kSpareBlocks = 16;
// How long bytes may wait while a block fills: the file keeps up with the line to the eye.
constexpr int kWriteIntervalMs = 50;

// What the window's thread and the writer share for one log.
struct RunningLog::Session
{
    QFile file;
    QString path;
    QMutex mutex;
    QWaitCondition wake;
    QList<QByteArray> full;  // blocks handed over, oldest first
    QByteArray filling;      // the block being handed over into, after them
    QList<QByteArray> spare; // written, kept for reuse
    qint64 pendingBytes = 0; // handed over and not yet written
    bool stopping = false;
    bool failed = false;
    QString error;

    // These two with the mutex held.
    void hand(QByteArrayView bytes);
    QList<QByteArray> take();

    void run();
    bool write(const QList<QByteArray> &blocks, QString *error);
    bool sync(QString *error);
};

void RunningLog::Session::hand(QByteArrayView bytes)
{
    if (full.isEmpty() && filling.isEmpty())
        wake.wakeOne();
    pendingBytes += bytes.size();
    while (!bytes.isEmpty()) {
        if (filling.capacity() < kBlockBytes) {
            if (spare.isEmpty())
                filling.reserve(kBlockBytes);
            else
                filling = spare.takeLast();
        }
        const qsizetype part = std::min(kBlockBytes - filling.size(), bytes.size());
        filling.append(bytes.first(part));
        bytes = bytes.sliced(part);
        if (filling.size() == kBlockBytes) {
            full.append(std::exchange(filling, QByteArray()));
            wake.wakeOne();
        }
    }
}

QList<QByteArray> RunningLog::Session::take()
{
    QList<QByteArray> blocks = std::exchange(full, {});
    if (!filling.isEmpty())
        blocks.append(std::exchange(filling, QByteArray()));
    return blocks;
}

void RunningLog::Session::run()
{
    QDeadlineTimer nextSync(kSyncIntervalMs);
    bool unsynced = false;
    QMutexLocker lock(&mutex);
    for (;;) {
        // Idle until bytes come, then a moment for more to gather, unless a block fills.
        if (full.isEmpty() && filling.isEmpty() && !stopping && !failed)
            wake.wait(&mutex, nextSync);
        if (full.isEmpty() && !filling.isEmpty() && !stopping && !failed)
            wake.wait(&mutex, QDeadlineTimer(kWriteIntervalMs));
        if (failed)
            break;
        QList<QByteArray> blocks = take();
        const bool last = stopping;
        lock.unlock();
        QString reason;
        bool ok = write(blocks, &reason);
        unsynced = unsynced || !blocks.isEmpty();
        if (ok && (last || nextSync.hasExpired())) {
            ok = !unsynced || sync(&reason);
            unsynced = false;
            nextSync.setRemainingTime(kSyncIntervalMs);
        }
        lock.relock();
        for (QByteArray &block : blocks) {
            pendingBytes -= block.size();
            if (spare.size() < kSpareBlocks) {
                block.truncate(0);
                spare.append(std::move(block));
            }
        }
        if (!ok) {
            failed = true;
            error = reason;
            full.clear();
            filling.clear();
            break;
        }
        // Nothing is handed over once stopping is set, so this was the last of it.
        if (last)
            break;
        // Blocks beyond the spares go without the lock held: giving memory back to the system
        // can take a while, and the receiving thread would wait for it.
        lock.unlock();
        blocks.clear();
        lock.relock();
    }
    file.close();
}

bool RunningLog::Session::write(const QList<QByteArray> &blocks, QString *error)
{
    for (const QByteArray &block : blocks) {
        if (file.write(block) != block.size()) {
            *error = fileReason(file.errorString());
            return false;
        }
    }
    return true;
}

// To the disk, so a power cut costs at most the last second; and a file removed or replaced
// under its name would otherwise take everything from here on where nobody can find it.
bool RunningLog::Session::sync(QString *error)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    // Devices and pipes have nothing to push to a disk.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        *error = systemReason(errno);
        return false;
    }
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(fd, &opened) == 0) {
        const QByteArray name = QFile::encodeName(path);
        if (::stat(name.constData(), &named) != 0) {
            *error = systemReason(errno);
            return false;
        }
        if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
            *error = systemReason(ENOENT);
            return false;
        }
    }
#else
    Q_UNUSED(error);
#endif
    return true;
}

namespace {

// Unbuffered: each write goes to the system at once, and its failure comes with errno's text.
bool openForAppending(QFile &file, const QString &path, QString *error)
{
#ifdef Q_OS_UNIX
    // Opened here rather than by QFile, which would seek to the end of a device and complain.
    // Without blocking, so a pipe nobody reads is refused at once instead of holding up the
    // window; the writes then block as usual, on the writer's thread.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        *error = systemReason(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFile::AutoCloseHandle))
        return true;
    ::close(fd);
#else
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return true;
#endif
    *error = fileReason(file.errorString());
    return false;
}

} // namespace

RunningLog::RunningLog(QObject *parent)
    : QObject(parent)
{}

RunningLog::~RunningLog()
{
    (void)stop();
}

bool RunningLog::start(const QString &path)
{
    (void)stop();
    auto session = std::make_shared<Session>();
    session->path = path;
    if (!openForAppending(session->file, path, &m_error))
        return false;
    m_error.clear();
    m_path = path;
    m_session = session;
    m_writer = QThread::create([this, session] {
        session->run();
        if (session->failed)
            QMetaObject::invokeMethod(
                this, [this, session] { onWriterFailed(session); }, Qt::QueuedConnection);
    });
    m_writer->start();
    return true;
}

void RunningLog::append(QByteArrayView bytes)
{
    if (!m_session || bytes.isEmpty())
        return;
    Session &session = *m_session;
    QMutexLocker lock(&session.mutex);
    if (session.failed || session.stopping)
        return;
    if (session.pendingBytes + bytes.size() > kMaxPendingBytes) {
        session.failed = true;
        session.error = texts::kLogFellBehindReason;
        session.full.clear();
        session.filling.clear();
        session.wake.wakeOne();
    } else {
        session.hand(bytes);
    }
}

bool RunningLog::stop()
{
    if (!m_session)
        return true;
    {
        QMutexLocker lock(&m_session->mutex);
        m_session->stopping = true;
        m_session->wake.wakeOne();
    }
    finish();
    const std::shared_ptr<Session> session = std::move(m_session);
    m_session.reset();
    // A failure the writer met is told here; its queued report then finds the log gone.
    m_error = session->failed ? session->error : QString();
    return !session->failed;
}

void RunningLog::finish()
{
    m_writer->wait();
    delete m_writer;
    m_writer = nullptr;
}

void RunningLog::onWriterFailed(const std::shared_ptr<Session> &session)
{
    if (session != m_session)
        return;
    finish();
    m_session.reset();
    m_error = session->error;
    emit failed(m_path, m_error);
}

} // namespace ostrel
