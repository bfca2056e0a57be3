#include "core/port/devicelock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrel {

bool DeviceLock::lock(const QString &path, bool *busy, QString *reason)
{
    release();
    *busy = false;
    // QSerialPort's own exclusion (TIOCEXCL) does not hold against root, and its lock files live
    // in a folder that need not be writable. The lock is taken on a descriptor of its own,
    // before QSerialPort's exclusive open would keep a second descriptor out.
    const QByteArray native = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    const int fd = ::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        *busy = why == EWOULDBLOCK;
        *reason = QString::fromLocal8Bit(std::strerror(why));
        return false;
    }
    m_fd = fd;
    return true;
}

void DeviceLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace ostrel
