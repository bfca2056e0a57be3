#pragma once

#include "app/terminal.h"
#include "core/port/portmap.h"

#include <QString>

namespace ostrel {

// The seams of a whole program whose every port number is `device`, with its messages going to
// `messenger` instead of modal boxes: a pty as the board, for tests and benchmarks alike.
inline TerminalSeams seamsOnDevice(const QString &device, Messenger &messenger)
{
    TerminalSeams seams;
    seams.messenger = &messenger;
    seams.portResolver = [device](int) {
        return PortDevice{device, {}};
    };
    return seams;
}

} // namespace ostrel
