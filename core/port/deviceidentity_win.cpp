#include "core/port/deviceidentity_p.h"

namespace ostrel {

namespace detail {

// Windows has no pseudo-terminals behind a COM name, and a COM name is no link.
bool isPtyNode(const QByteArray &)
{
    return false;
}

void readLink(const QByteArray &, DeviceIdentity &) {}

} // namespace detail

// A COM port has no other side whose going away it could report.
bool hasHungUp(const QSerialPort &)
{
    return false;
}

} // namespace ostrel
