/*
 * Turns a pointer held past the top or bottom edge of a view into a steady tick of one-row scroll
 * signals, started and stopped by moveTo().
 */
#include "widgets/receive/dragscroller.h"

#include <QTimerEvent>

namespace ostrel {

DragScroller::DragScroller(QObject *parent)
    : QObject(parent)
{}

void DragScroller::begin(QPointF point)
{
    m_dragging = true;
    m_point = point;
}

void DragScroller::moveTo(QPointF point, int viewHeight)
{
    m_point = point;
    const bool outside = point.y() < 0 || point.y() > viewHeight;
    // A running timer is not started again: moves coming faster than its interval would keep
    // putting the tick off.
    if (outside && !m_timer.isActive())
        m_timer.start(kIntervalMs, this);
    else if (!outside)
        m_timer.stop();
}

void DragScroller::end()
{
    m_dragging = false;
    m_timer.stop();
}

void DragScroller::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    emit scroll(m_point.y() < 0 ? -1 : 1);
}

} // namespace ostrel
