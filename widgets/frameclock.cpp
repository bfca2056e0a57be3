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
    if (periodMs == kArrivalFrameMs && steady())
        periodMs = paging() ? kPagingArrivalFrameMs : kSteadyArrivalFrameMs;
    const qint64 now = m_clock.elapsed();
    const qint64 due = m_lastFrameMs < 0 ? now : std::max(now, m_lastFrameMs + periodMs);
    if (m_timer.isActive() && m_dueMs <= due)
        return;
    m_dueMs = due;
    m_timer.start(int(due - now), Qt::PreciseTimer, this);
}

void FrameClock::arrived(qint64 units)
{
    m_unitsThisFrame += std::max<qint64>(units, 1);
    request(kArrivalFrameMs);
}

void FrameClock::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    const qint64 now = m_clock.elapsed();
    // A frame that nothing arrived for or that a flood filled ends a steady feed, and so does a
    // pause between frames. A flood is told by its rate: a paging frame, twice as long, holds
    // twice as much of a steady feed.
    const qint64 most = paging()
                            ? kSteadyUnitsPerFrame * kPagingArrivalFrameMs / kSteadyArrivalFrameMs
                            : kSteadyUnitsPerFrame;
    const bool fed = m_unitsThisFrame > 0 && m_unitsThisFrame <= most
                     && (m_lastFrameMs < 0 || now - m_lastFrameMs <= kSteadyPauseMs);
    m_steadyFrames = fed ? std::min(m_steadyFrames + 1, kSteadyFrames) : 0;
    m_unitsThisFrame = 0;
    m_lastFrameMs = now;
    m_shownBoxes = 0;
    m_allTurned = true;
    emit frame();
    const bool turned = m_shownBoxes > 0 && m_allTurned;
    m_pagingFrames = fed && turned ? std::min(m_pagingFrames + 1, kPagingFrames) : 0;
}

void FrameClock::shown(bool turnedPage)
{
    ++m_shownBoxes;
    m_allTurned = m_allTurned && turnedPage;
}

} // namespace ostrel
