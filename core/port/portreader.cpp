#include "core/port/portreader.h"

#include <algorithm>

namespace ostrel {

PortReader::PortReader(qint64 queueBytes, Callbacks callbacks)
    : m_bound(std::max<qint64>(queueBytes, 1))
    , m_callbacks(std::move(callbacks))
{}

PortReader::~PortReader()
{
    stop();
}

void PortReader::stop()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    wake();
    m_thread.join();
    closeWake();
    const std::lock_guard lock(m_mutex);
    m_stopping = m_failed = m_noticeOut = m_paused = false;
    m_device = -1;
}

QByteArray PortReader::take(qint64 most)
{
    QByteArray bytes;
    bool wasFull = false;
    {
        const std::lock_guard lock(m_mutex);
        wasFull = m_queue.size() >= m_bound;
        if (most <= 0 || most >= m_queue.size()) {
            bytes.swap(m_queue);
        } else {
            bytes = m_queue.left(most);
            m_queue.remove(0, most);
        }
    }
    if (wasFull && !bytes.isEmpty())
        wake();
    return bytes;
}

qint64 PortReader::queuedBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_queue.size();
}

qint64 PortReader::lastReadBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastRead;
}

void PortReader::delivered()
{
    const std::lock_guard lock(m_mutex);
    m_noticeOut = false;
}

// No wake-up is needed: a reader that sees the device ready during a pause leaves it be.
void PortReader::pauseIfEmpty(int ms)
{
    const std::lock_guard lock(m_mutex);
    if (!m_queue.isEmpty() || m_failed || ms <= 0)
        return;
    m_paused = true;
    m_pauseEnd = Clock::now() + std::chrono::milliseconds(ms);
}

void PortReader::resume(const QByteArray &readMeanwhile)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue += readMeanwhile;
        m_failed = false;
    }
    wake();
}

PortReader::Wait PortReader::nextWait()
{
    const std::lock_guard lock(m_mutex);
    Wait wait;
    wait.stop = m_stopping;
    wait.room = m_bound - m_queue.size();
    if (m_paused) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_pauseEnd - Clock::now());
        if (left.count() > 0) {
            wait.timeoutMs = int(std::min<qint64>(left.count(), 1000 * 1000));
            return wait;
        }
        m_paused = false;
    }
    wait.device = !m_failed && wait.room > 0;
    return wait;
}

bool PortReader::mayRead()
{
    const std::lock_guard lock(m_mutex);
    return !m_stopping && !m_paused;
}

void PortReader::append(const char *bytes, qint64 size)
{
    bool notify = false;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.append(bytes, size);
        m_lastRead = size;
        notify = !m_noticeOut;
        m_noticeOut = true;
    }
    if (notify && m_callbacks.arrived)
        m_callbacks.arrived();
}

void PortReader::fail()
{
    {
        const std::lock_guard lock(m_mutex);
        m_failed = true;
    }
    if (m_callbacks.failed)
        m_callbacks.failed();
}

} // namespace ostrel
