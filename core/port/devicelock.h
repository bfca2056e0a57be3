#pragma once

#include <QString>

namespace ostrel {

// Holds a device for this process alone while it lives: an advisory lock on the device node,
// honoured by every process that asks for it, root included.
class DeviceLock
{
public:
    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    // Locks the node the path leads to. False when another holder has it (*busy is then true)
    // or the system refuses the lock; *reason says why. A node that can't be opened at all is
    // not locked and not refused: the open of the device itself reports that better.
    [[nodiscard]] bool lock(const QString &path, bool *busy, QString *reason);
    void release();
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace ostrel
