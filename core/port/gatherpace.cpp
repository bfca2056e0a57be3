#include "core/port/gatherpace.h"

namespace ostrel {

// A span runs from a read for at least the window, and holds what its reads brought. Paused or
// not, a span is what one pause would have held, so a source is read as it comes from the moment
// a span brings too much, and pauses again once a whole span brought less. A long read pauses
// nothing: the rest behind it is read as it comes, and the pause follows the read that drains
// the system, so that a steady source of a megabyte a second still wakes the reader about once a
// window.
bool GatherPace::pauseAfter(qint64 bytes, qint64 nowMs)
{
    if (m_spanStartMs < 0 || nowMs - m_spanStartMs >= m_windowMs) {
        m_asItComes = m_spanStartMs >= 0 && m_spanBytes >= kFastSpanBytes;
        m_spanStartMs = nowMs;
        m_spanBytes = 0;
    }
    m_spanBytes += bytes;
    if (m_spanBytes >= kFastSpanBytes)
        m_asItComes = true;
    return m_windowMs > 0 && !m_asItComes && bytes < kLineBufferBytes;
}

} // namespace ostrel
