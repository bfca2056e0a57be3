#pragma once

#include <QtGlobal>

namespace ostrel {

// Decides, after each read of the device, whether the port may stop watching it for a window so
// that what comes meanwhile arrives in one read. A pause must never hold more than a good part of
// what the system buffers for a terminal, and never hide what a long read left behind it. Times
// are milliseconds on any steady clock, so the rule is tested without one.
class GatherPace
{
public:
    // Half of what the system's line discipline hands over in one read (4 KiB less a byte on
    // Linux): a read this long may have left more waiting behind it, out of sight.
    static constexpr qint64 kLineBufferBytes = 2048;
    // A window that brings this much (2 MB/s and more at the default window) would, as a pause,
    // hold half of what the system buffers for a terminal (64 KiB on Linux).
    static constexpr qint64 kFastSpanBytes = 32 * 1024;

    explicit GatherPace(int windowMs = 0)
        : m_windowMs(windowMs)
    {}

    // After a read of bytes at nowMs that left nothing else in sight: whether to pause.
    bool pauseAfter(qint64 bytes, qint64 nowMs);
    // The source brings too much for a pause: every arrival is read as it comes.
    bool readingAsItComes() const { return m_asItComes; }
    void reset() { *this = GatherPace(m_windowMs); }

private:
    int m_windowMs = 0;
    qint64 m_spanStartMs = -1;
    qint64 m_spanBytes = 0;
    bool m_asItComes = false;
};

} // namespace ostrel
