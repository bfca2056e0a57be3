/*
 * Polls a path on a timer: each look identifies what is there now and emits deviceReturned() if
 * mayReopen() accepts it against the identity kept by watch().
 */
#include "core/port/reopenwatcher.h"

#include <QtGlobal>

namespace ostrel {

ReopenWatcher::ReopenWatcher(int pollMs, QObject *parent)
    : QObject(parent)
{
    // An interval of 0 would fire at every pass of the event loop.
    m_timer.setInterval(qMax(1, pollMs));
    connect(&m_timer, &QTimer::timeout, this, &ReopenWatcher::look);
}

void ReopenWatcher::watch(const QString &path, const DeviceIdentity &opened)
{
    stop();
    if (opened.pty && !opened.link)
        return;
    m_path = path;
    m_opened = opened;
    m_timer.start();
}

void ReopenWatcher::stop()
{
    m_timer.stop();
    m_path.clear();
}

void ReopenWatcher::look()
{
    if (mayReopen(m_opened, identifyDevice(m_path)))
        emit deviceReturned();
}

} // namespace ostrel
