/*
 * Carries out the modem-line calls as single ioctls on the port's descriptor: reads pick their
 * lines out of one fetched bit mask, and changes report failure as errno's text.
 */
#include "core/port/modemlines.h"

#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>

namespace ostrel::modemcalls {

namespace {

int bitOf(OutputLine line)
{
    return line == OutputLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
}

bool succeeded(int result, QString *reason)
{
    if (result == 0)
        return true;
    // Nothing may run between the ioctl and this, or errno could change.
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

std::optional<int> modemBits(qintptr handle)
{
    int bits = 0;
    if (::ioctl(int(handle), TIOCMGET, &bits) != 0)
        return std::nullopt;
    return bits;
}

} // namespace

bool setOutput(qintptr handle, OutputLine line, bool on, QString *reason)
{
    const int bit = bitOf(line);
    // Both requests touch only the bits in the mask, so changing DTR leaves RTS alone.
    return succeeded(::ioctl(int(handle), on ? TIOCMBIS : TIOCMBIC, &bit), reason);
}

std::optional<bool> output(qintptr handle, OutputLine line)
{
    const std::optional<int> bits = modemBits(handle);
    if (!bits)
        return std::nullopt;
    return (*bits & bitOf(line)) != 0;
}

std::optional<LineStates> states(qintptr handle)
{
    const std::optional<int> bits = modemBits(handle);
    if (!bits)
        return std::nullopt;
    // Positional, so the order must stay that of the fields: cts, dsr, dcd, ri.
    return LineStates{(*bits & TIOCM_CTS) != 0, (*bits & TIOCM_DSR) != 0, (*bits & TIOCM_CAR) != 0,
                      (*bits & TIOCM_RNG) != 0};
}

bool setBreak(qintptr handle, bool on, QString *reason)
{
    // A break once set lasts until the clearing call.
    return succeeded(::ioctl(int(handle), on ? TIOCSBRK : TIOCCBRK), reason);
}

} // namespace ostrel::modemcalls
