#include "core/port/modemlines.h"

#include <qt_windows.h>
#include <winioctl.h>

// Not in every SDK's headers: the serial driver's answer to which of DTR and RTS are up.
#ifndef IOCTL_SERIAL_GET_DTRRTS
#define IOCTL_SERIAL_GET_DTRRTS                                                                    \
    CTL_CODE(FILE_DEVICE_SERIAL_PORT, 30, METHOD_BUFFERED, FILE_ANY_ACCESS)
#endif
#ifndef SERIAL_DTR_STATE
#define SERIAL_DTR_STATE 0x00000001
#endif
#ifndef SERIAL_RTS_STATE
#define SERIAL_RTS_STATE 0x00000002
#endif

namespace ostrel::modemcalls {

namespace {

HANDLE handleOf(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

bool succeeded(BOOL result, QString *reason)
{
    if (result)
        return true;
    if (reason)
        *reason = qt_error_string(int(::GetLastError()));
    return false;
}

// The port's state block keeps what the line is to be, so that the next change of settings,
// which writes the block back, does not put the line back as it was.
void keepInState(HANDLE port, OutputLine line, bool on)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb))
        return;
    if (line == OutputLine::Dtr)
        dcb.fDtrControl = on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    else
        dcb.fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    ::SetCommState(port, &dcb);
}

} // namespace

bool setOutput(qintptr handle, OutputLine line, bool on, QString *reason)
{
    const DWORD function =
        line == OutputLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    // The state block first: on some systems writing it moves the line, and the escape after it
    // leaves the line as asked whatever the block did.
    keepInState(handleOf(handle), line, on);
    return succeeded(::EscapeCommFunction(handleOf(handle), function), reason);
}

std::optional<bool> output(qintptr handle, OutputLine line)
{
    DWORD lines = 0;
    DWORD returned = 0;
    if (!::DeviceIoControl(handleOf(handle), IOCTL_SERIAL_GET_DTRRTS, nullptr, 0, &lines,
                           sizeof lines, &returned, nullptr))
        return std::nullopt;
    return (lines & (line == OutputLine::Dtr ? SERIAL_DTR_STATE : SERIAL_RTS_STATE)) != 0;
}

std::optional<LineStates> states(qintptr handle)
{
    DWORD bits = 0;
    if (!::GetCommModemStatus(handleOf(handle), &bits))
        return std::nullopt;
    return LineStates{(bits & MS_CTS_ON) != 0, (bits & MS_DSR_ON) != 0, (bits & MS_RLSD_ON) != 0,
                      (bits & MS_RING_ON) != 0};
}

bool setBreak(qintptr handle, bool on, QString *reason)
{
    return succeeded(on ? ::SetCommBreak(handleOf(handle)) : ::ClearCommBreak(handleOf(handle)),
                     reason);
}

} // namespace ostrel::modemcalls
