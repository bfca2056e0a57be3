#include "widgets/frameclock.h"

#include <QTimerEvent>

#include <algorithm>

namespace ostrel {

FrameClock::FrameClock(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

void FrameClock::request(int periodMs)
{
    const qint64 now = m_clock.elapsed();
    const qint64 due = m_lastFrameMs < 0 ? now : std::max(now, m_lastFrameMs + periodMs);
    if (m_timer.isActive() && m_dueMs <= due)
        return;
    m_dueMs = due;
    m_timer.start(int(due - now), Qt::PreciseTimer, this);
}

void FrameClock::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    m_lastFrameMs = m_clock.elapsed();
    emit frame();
}

} // namespace ostrel
