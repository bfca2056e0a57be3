#pragma once

#include "core/port/portmap.h"

#include <QList>
#include <QSerialPortInfo>

namespace ostrel::detail {

// A listed port's tooltip: its device, and what the system says it is.
QString describe(const QSerialPortInfo &info, const QString &device);

// The system's list of ports, looked up again only when the last look is no longer fresh.
QList<QSerialPortInfo> presentPorts();

// The device that the platform's own numbering gives a port number (no override).
PortDevice listedPortDevice(int portNumber);

} // namespace ostrel::detail
