#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace ostrel {

// The device that a port number stands for right now.
struct PortDevice
{
    QString path;        // what QSerialPort opens; empty when no device has that number
    QString description; // for the port list's tooltip
};

// Maps a port number (1 for COM1) to a device; the seam through which tests pick the device.
using PortResolver = std::function<PortDevice(int portNumber)>;

// The system's mapping: OSTREL_COMn overrides number n; on Windows COMn is the system's COMn
// ("\\.\COMn" beyond COM9, the only name those open by);
// elsewhere number n is the n-th serial device present, as ordered by orderedDeviceNames().
PortDevice systemPortDevice(int portNumber);

// Whether the device at a path that systemPortDevice() gave is there now: on Windows whether the
// system lists the port, elsewhere whether the device node exists.
bool isDevicePresent(const QString &path);

// Device names (without "/dev/") in the order port numbers take them: USB adapters first
// (ttyUSB, then ttyACM, then cu.usb), each in numeric order, then the rest in numeric order.
QStringList orderedDeviceNames(QStringList names);

// The environment variable that overrides port number n.
QByteArray portOverrideVariable(int portNumber);

} // namespace ostrel
