#pragma once

#include <QSerialPort>
#include <QString>
#include <QtGlobal>

namespace ostrel {

// Who a device at a path is, to tell on its return whether it is the one that went away.
struct DeviceIdentity
{
    bool exists = false;
    bool pty = false;
    bool link = false;
    // The link itself: a replaced link is a new one even where the old inode is reused.
    quint64 linkDevice = 0;
    quint64 linkInode = 0;
    qint64 linkChangedNs = 0;
    QString serialNumber; // of a USB adapter, as the system reports it
};

DeviceIdentity identifyDevice(const QString &path);

// Whether both are links and the same link, not one made anew.
bool isSameLink(const DeviceIdentity &a, const DeviceIdentity &b);

// Whether the device now at a lost device's path may be opened in its place.
bool mayReopen(const DeviceIdentity &opened, const DeviceIdentity &now);

// Whether the open terminal behind the port has lost its other side; never where the system
// has no such thing to ask.
bool hasHungUp(const QSerialPort &port);
#ifdef Q_OS_UNIX
bool hasHungUp(int descriptor);
#endif

} // namespace ostrel
