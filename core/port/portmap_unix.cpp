/*
 * Numbers devices by their place in the sorted list, so plugging one in can shift the others'
 * numbers.
 */
#include "core/port/portmap_p.h"

#include <QFileInfo>

namespace ostrel {

namespace detail {

PortDevice listedPortDevice(int portNumber)
{
    const QList<QSerialPortInfo> ports = presentPorts();
    QStringList names;
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    names = orderedDeviceNames(names);
    if (portNumber < 1 || portNumber > names.size())
        return {};
    // With ttyS0, ttyUSB10 and ttyUSB2 present, number 1 is ttyUSB2 and number 3 is ttyS0.
    const QString name = names.at(portNumber - 1);
    for (const QSerialPortInfo &info : ports) {
        if (info.portName() == name)
            return {info.systemLocation(), describe(info, info.systemLocation())};
    }
    return {};
}

} // namespace detail

bool isDevicePresent(const QString &path)
{
    // A link whose target is gone counts as absent.
    return QFileInfo::exists(path);
}

} // namespace ostrel
