#include "core/port/deviceidentity.h"

#include "core/port/portmap.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace ostrel {

namespace {

#ifdef Q_OS_UNIX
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
#endif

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

} // namespace

DeviceIdentity identifyDevice(const QString &path)
{
    DeviceIdentity identity;
    // On Windows "COM3" is no file: the system's list of ports says whether it is there.
    identity.exists = isDevicePresent(path);
    if (!identity.exists)
        return identity;
    const QString target = QFileInfo(path).canonicalFilePath();
    const QByteArray native = QFile::encodeName(path);
    identity.pty = target.startsWith(QLatin1String("/dev/pts/")) || isPtyNode(native);
#ifdef Q_OS_UNIX
    readLink(native, identity);
#endif
    if (!identity.pty)
        identity.serialNumber = QSerialPortInfo(target).serialNumber();
    return identity;
}

bool isSameLink(const DeviceIdentity &a, const DeviceIdentity &b)
{
    return a.link && b.link && a.linkDevice == b.linkDevice && a.linkInode == b.linkInode
           && a.linkChangedNs == b.linkChangedNs;
}

bool mayReopen(const DeviceIdentity &opened, const DeviceIdentity &now)
{
    if (!now.exists)
        return false;
    // The system hands pseudo-terminal numbers out again to whichever program asks next, often a
    // terminal window with a shell on it: a /dev/pts/N that reappears is some other program's,
    // and opening it would read that shell's keystrokes, whether its path was given bare or
    // through a link. Only a link made anew (socat started again, say) names our peer again.
    if (now.pty)
        return now.link && opened.link && !isSameLink(now, opened);
    // A name kept for a real device (a udev link, a ttyUSB number) is followed, unless the
    // adapter behind it now is plainly another one.
    return opened.serialNumber.isEmpty() || now.serialNumber.isEmpty()
           || now.serialNumber == opened.serialNumber;
}

bool hasHungUp([[maybe_unused]] const QSerialPort &port)
{
#ifdef Q_OS_UNIX
    return hasHungUp(port.handle());
#else
    return false;
#endif
}

#ifdef Q_OS_UNIX
bool hasHungUp(int descriptor)
{
    // A terminal whose other side went away reads as end-of-file, which QSerialPort reports as
    // a plain read error (a pty whose master closed does this); the hang-up tells them apart.
    pollfd p{descriptor, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}
#endif

} // namespace ostrel
