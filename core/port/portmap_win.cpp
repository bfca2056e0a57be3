#include "core/port/portmap_p.h"

#include "core/texts.h"

#include <algorithm>

namespace ostrel {

namespace {

constexpr QLatin1String kDeviceNamespace("\\\\.\\");

// What QSerialPortInfo lists a port path as: "\\.\COM12" is COM12.
QString windowsPortName(const QString &path)
{
    return path.startsWith(kDeviceNamespace) ? path.mid(kDeviceNamespace.size()) : path;
}

} // namespace

namespace detail {

PortDevice listedPortDevice(int portNumber)
{
    const QList<QSerialPortInfo> ports = presentPorts();
    const QString name = QStringLiteral("COM%1").arg(portNumber);
    // CreateFile takes "COM1" to "COM9" as they are, higher numbers only in the device namespace.
    const QString path = portNumber > 9 ? kDeviceNamespace + name : name;
    for (const QSerialPortInfo &info : ports) {
        if (info.portName().compare(name, Qt::CaseInsensitive) == 0)
            return {path, describe(info, name)};
    }
    // A port the system does not list may still open (the system has the last word), so the
    // number keeps its path; the tooltip says it was not found.
    return {path, texts::deviceNotFoundTip(name)};
}

} // namespace detail

bool isDevicePresent(const QString &path)
{
    // "COM3" is no file to test; the system's list of ports says whether it is there.
    const QString name = windowsPortName(path);
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(), [&](const QSerialPortInfo &info) {
        return info.portName().compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace ostrel
