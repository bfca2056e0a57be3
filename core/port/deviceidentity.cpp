#include "core/port/deviceidentity.h"

#include "core/port/deviceidentity_p.h"
#include "core/port/portmap.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace ostrel {

DeviceIdentity identifyDevice(const QString &path)
{
    DeviceIdentity identity;
    // On Windows "COM3" is no file: the system's list of ports says whether it is there.
    identity.exists = isDevicePresent(path);
    if (!identity.exists)
        return identity;
    const QString target = QFileInfo(path).canonicalFilePath();
    const QByteArray native = QFile::encodeName(path);
    identity.pty = target.startsWith(QLatin1String("/dev/pts/")) || detail::isPtyNode(native);
    detail::readLink(native, identity);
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

} // namespace ostrel
