#pragma once

#include "core/port/deviceidentity.h"

#include <QByteArray>

namespace ostrel::detail {

// What each platform's file answers about a device node; the rest of the identity is common.

// Whether the node is a pseudo-terminal's far end, wherever its node lives.
bool isPtyNode(const QByteArray &native);

// Fills the identity's link fields where the path is a symbolic link.
void readLink(const QByteArray &native, DeviceIdentity &identity);

} // namespace ostrel::detail
