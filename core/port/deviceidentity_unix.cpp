#include "core/port/deviceidentity_p.h"

#include <poll.h>
#include <sys/stat.h>
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace ostrel {

namespace detail {

void readLink(const QByteArray &native, DeviceIdentity &identity)
{
    struct stat st; // filled by lstat before use
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return;
    identity.link = true;
    identity.linkDevice = quint64(st.st_dev);
    identity.linkInode = quint64(st.st_ino);
#ifdef Q_OS_MACOS
    const timespec changed = st.st_ctimespec;
#else
    const timespec changed = st.st_ctim;
#endif
    identity.linkChangedNs = qint64(changed.tv_sec) * 1'000'000'000 + changed.tv_nsec;
}

// Unix 98 pty slaves, wherever their nodes are.
bool isPtyNode([[maybe_unused]] const QByteArray &native)
{
#ifdef Q_OS_LINUX
    constexpr unsigned kFirstPtyMajor = 136;
    constexpr unsigned kLastPtyMajor = 143;
    struct stat st; // filled by stat before use
    return ::stat(native.constData(), &st) == 0 && S_ISCHR(st.st_mode)
           && major(st.st_rdev) >= kFirstPtyMajor && major(st.st_rdev) <= kLastPtyMajor;
#else
    return false;
#endif
}

} // namespace detail

bool hasHungUp(const QSerialPort &port)
{
    return hasHungUp(port.handle());
}

bool hasHungUp(int descriptor)
{
    // A terminal whose other side went away reads as end-of-file, which QSerialPort reports as
    // a plain read error (a pty whose master closed does this); the hang-up tells them apart.
    pollfd p{descriptor, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

} // namespace ostrel
