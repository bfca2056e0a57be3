#include "core/files/runninglog.h"

#include "core/files/systemreason.h"
#include "core/texts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>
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

// At the program's end, writers that are not hung get this long to write what waits.
constexpr int kExitGraceMs = 100;

// The writers that will finish on their own, for the program's end to give them a moment: a
// writer is never joined, and the process ending would take what it still holds.
struct FinishingWriters
{
    QMutex mutex;
    QWaitCondition changed;
    int count = 0;

    static FinishingWriters &all()
    {
        // Never destroyed: a writer may still be ending as the process goes.
        static auto *writers = new FinishingWriters;
        return *writers;
    }
    void add()
    {
        QMutexLocker lock(&mutex);
        ++count;
    }
    void remove(bool *counted)
    {
        QMutexLocker lock(&mutex);
        if (std::exchange(*counted, false))
            --count;
        changed.wakeAll();
    }
    static void awaitAtExit()
    {
        FinishingWriters &writers = all();
        QMutexLocker lock(&writers.mutex);
        const QDeadlineTimer deadline(kExitGraceMs);
        while (writers.count > 0 && writers.changed.wait(&writers.mutex, deadline)) {
        }
    }
};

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
    QElapsedTimer inWrite;  // running while the writer is inside a write
    bool abandoned = false; // stopped while a write hung: what waits goes, unwritten
    bool ended = false;     // the file is closed
    bool finishing = true;  // counted in FinishingWriters until it ends or is abandoned
    // Tells the log of a failure; gone once the log has let go of this session.
    std::function<void()> report;
    // The one before on this log, written to the end before this one writes.
    std::shared_ptr<Session> previous;

    // These two with the mutex held.
    void hand(QByteArrayView bytes);
    QList<QByteArray> take();

    void run();
    void awaitPrevious();
    void recycle(QList<QByteArray> &blocks);
    void end(QMutexLocker<QMutex> &lock);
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

// Written: the blocks are counted off, and kept for reuse up to the spares.
void RunningLog::Session::recycle(QList<QByteArray> &blocks)
{
    for (QByteArray &block : blocks) {
        pendingBytes -= block.size();
        if (spare.size() < kSpareBlocks) {
            block.truncate(0);
            spare.append(std::move(block));
        }
    }
}

// Both write the same file mostly, and their bytes would interleave.
void RunningLog::Session::awaitPrevious()
{
    if (previous) {
        QMutexLocker before(&previous->mutex);
        while (!previous->ended && !previous->abandoned)
            previous->wake.wait(&previous->mutex);
    }
    previous.reset();
}

void RunningLog::Session::end(QMutexLocker<QMutex> &lock)
{
    lock.unlock();
    file.close();
    lock.relock();
    spare.clear();
    ended = true;
    wake.wakeAll();
    if (failed && report)
        report();
}

void RunningLog::Session::run()
{
    awaitPrevious();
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
        inWrite.start();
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
        inWrite.invalidate();
        recycle(blocks);
        if (!ok) {
            failed = true;
            error = reason;
            full.clear();
            filling.clear();
            break;
        }
        // Nothing is handed over once stopping is set, so this was the last of it.
        if (last || abandoned)
            break;
        // Blocks beyond the spares go without the lock held: giving memory back to the system
        // can take a while, and the receiving thread would wait for it.
        lock.unlock();
        blocks.clear();
        lock.relock();
    }
    end(lock);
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
    session->previous = m_ended;
    Session *const raw = session.get();
    session->report = [this, raw] {
        QMetaObject::invokeMethod(
            this, [this, raw] { onWriterFailed(raw); }, Qt::QueuedConnection);
    };
    m_session = session;
    // Never joined: a writer whose target hangs ends on its own once its write returns.
    static const bool awaited = (qAddPostRoutine(&FinishingWriters::awaitAtExit), true);
    Q_UNUSED(awaited);
    FinishingWriters::all().add();
    std::thread([session] {
        session->run();
        FinishingWriters::all().remove(&session->finishing);
    }).detach();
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

// Returns at once whatever the file does: the writer writes what waits and closes the file on
// its own, unless a write has hung, and then what waits is given up and counted.
bool RunningLog::stop()
{
    const std::shared_ptr<Session> session = std::move(m_session);
    m_session.reset();
    if (!session)
        return true;
    m_ended = session;
    QMutexLocker lock(&session->mutex);
    session->report = nullptr;
    session->stopping = true;
    session->wake.wakeAll();
    m_error.clear();
    if (session->failed) {
        m_error = session->error;
        return false;
    }
    if (session->inWrite.isValid() && session->inWrite.hasExpired(kHungWriteMs)) {
        session->abandoned = true;
        FinishingWriters::all().remove(&session->finishing);
        m_error = texts::logAbandonedReason(session->pendingBytes);
        session->full.clear();
        session->filling.clear();
        return false;
    }
    return true;
}

void RunningLog::onWriterFailed(const Session *session)
{
    if (!m_session || session != m_session.get())
        return;
    const std::shared_ptr<Session> failedSession = std::move(m_session);
    m_session.reset();
    m_ended = failedSession;
    {
        QMutexLocker lock(&failedSession->mutex);
        m_error = failedSession->error;
    }
    emit failed(m_path, m_error);
}

} // namespace ostrel
