#include "core/port/portreader.h"

namespace ostrel {

// Qt's Windows port keeps an overlapped read of its own outstanding on the handle, so a second
// reader would split the stream between the two: PortThread feeds the queue from Qt's reads.
bool PortReader::start(qintptr)
{
    return false;
}

void PortReader::run() {}

bool PortReader::readOnce(char *, qint64, short)
{
    return false;
}

void PortReader::wake() {}

bool PortReader::openWake()
{
    return false;
}

void PortReader::closeWake() {}

void PortReader::watchHangUp() {}

} // namespace ostrel
