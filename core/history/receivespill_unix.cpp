/*
 * Keeps a SpillFile in one Unix descriptor. Unless a path is given, open() prefers a file without
 * a name and otherwise unlinks a named one at once, so that closing the descriptor frees the
 * space. pread and pwrite carry their own offset and leave no shared position to guard, so reads
 * can run beside a write without a lock.
 */
#include "core/history/receivespill.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

SpillFile::~SpillFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int SpillFile::open()
{
    m_opened = true;
    if (!m_path.isEmpty()) {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return m_fd < 0 ? errno : 0;
    }
    if (!QDir().mkpath(m_directory))
        return EACCES;
    const QByteArray directory = QFile::encodeName(m_directory);
#ifdef O_TMPFILE
    // A file without a name from the start: no other program can open it, and none is left
    // behind by a crash.
    m_fd = ::open(directory.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Not every file system supports O_TMPFILE; on failure a named file is tried.
    if (m_fd >= 0)
        return 0;
#endif
    // mkstemp puts the real name into this array, for unlink to use.
    QByteArray pattern = directory + "/receive-XXXXXX";
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0)
        return errno;
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    ::unlink(pattern.constData());
    return 0;
}

int SpillFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(m_fd, data, size_t(size), off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        // No progress counts as a full disk, since going on could loop forever.
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        data += written;
        offset += written;
        size -= written;
    }
    return 0;
}

int SpillFile::readAt(qint64 offset, char *data, qint64 size) const
{
    if (m_fd < 0)
        return EBADF;
    while (size > 0) {
        const ssize_t got = ::pread(m_fd, data, size_t(size), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO; // shorter than what was written to it
        data += got;
        offset += got;
        size -= got;
    }
    return 0;
}

} // namespace ostrel
