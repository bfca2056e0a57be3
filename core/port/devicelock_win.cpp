#include "core/port/devicelock.h"

namespace ostrel {

// QSerialPort opens a COM port unshared, so the system itself keeps a second opener out.
bool DeviceLock::lock(const QString &, bool *busy, QString *)
{
    release();
    *busy = false;
    return true;
}

void DeviceLock::release()
{
    m_fd = -1;
}

} // namespace ostrel
