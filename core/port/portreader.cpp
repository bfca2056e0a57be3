/*
 * Holds the queue between the thread that reads a device and the owner's thread, and decides when
 * to read and when to give a notice. The reader's loop asks nextWait() what to wait for, checks
 * mayRead() once the device is ready and passes the bytes to append(). The owner answers a notice
 * with delivered() and take(). Both threads touch the queue and its flags, so these are guarded by
 * m_mutex, and the callbacks run after it is released.
 */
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
        // Set before wake(), so the woken thread finds it in nextWait() and returns.
        m_stopping = true;
    }
    wake();
    m_thread.join();
    // Only after the join, since the loop polls and reads these descriptors until it ends.
    closeWake();
    const std::lock_guard lock(m_mutex);
    // Cleared so that start() can run the reader again; m_queue is left as it is.
    m_stopping = m_failed = m_noticeOut = m_holding = false;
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
    // A reader stopped by a full queue watches only the wake-up, so it would not notice the new
    // room by itself.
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

// No wake-up is needed: a reader that sees the device ready during a nap leaves it be.
void PortReader::holdNoticesIfEmpty(int ms)
{
    const std::lock_guard lock(m_mutex);
    // Bytes already queued must not have their notice put off.
    if (!m_queue.isEmpty() || m_failed || ms <= 0)
        return;
    const SteadyClock::time_point now = SteadyClock::now();
    m_holding = true;
    m_holdEnd = now + std::chrono::milliseconds(ms);
    m_napEnd = now + m_nap;
}

namespace {

int msUntil(std::chrono::steady_clock::time_point end)
{
    // Rounded up: with 0.4 ms left, a timeout of 0 would make the loop spin until the time came. A
    // negative one would wait without end, hence the lower limit.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return int(std::clamp<qint64>(left.count(), 0, 1000 * 1000));
}

} // namespace

// While notices are held, the reader wakes at the hold's end to give one for what came meanwhile,
// and between naps it reads what the device has.
PortReader::Wait PortReader::nextWait()
{
    const std::lock_guard lock(m_mutex);
    Wait wait;
    wait.stop = m_stopping;
    wait.room = m_bound - m_queue.size();
    const SteadyClock::time_point now = SteadyClock::now();
    if (m_holding && now >= m_holdEnd) {
        m_holding = false;
        wait.notify = !m_queue.isEmpty() && !m_noticeOut;
        m_noticeOut = m_noticeOut || wait.notify;
    }
    wait.device = !m_failed && wait.room > 0;
    if (m_holding) {
        const bool napping = now < m_napEnd;
        wait.device = wait.device && !napping;
        // With 3 ms of nap and 10 ms of hold left, the wait is 3 ms without the device, then up to
        // the hold's end with it.
        wait.timeoutMs = msUntil(napping ? std::min(m_napEnd, m_holdEnd) : m_holdEnd);
    }
    return wait;
}

bool PortReader::mayRead()
{
    const std::lock_guard lock(m_mutex);
    // Asked again after the wait, because a stop or a hold may have begun while the thread slept
    // without the lock.
    return !m_stopping && !(m_holding && SteadyClock::now() < m_napEnd);
}

// The source's rate, from this read and the time since the last, sets the next nap.
void PortReader::append(const char *bytes, qint64 size)
{
    bool notify = false;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.append(bytes, size);
        m_lastRead = size;
        const SteadyClock::time_point now = SteadyClock::now();
        const SteadyClock::duration longest = std::chrono::milliseconds(kMaxNapMs);
        const SteadyClock::duration since = std::min<SteadyClock::duration>(now - m_lastReadAt, longest);
        // 1024 bytes after 2 ms would give 8 ms, and 8192 bytes after 2 ms give 1 ms. size must be
        // above 0; the callers pass on no empty read.
        m_nap = std::min<SteadyClock::duration>(longest, since * kNapBytes / size);
        m_lastReadAt = now;
        if (m_holding)
            m_napEnd = now + m_nap;
        notify = !m_noticeOut && !m_holding;
        m_noticeOut = m_noticeOut || notify;
    }
    if (notify && m_callbacks.arrived)
        m_callbacks.arrived();
}

void PortReader::fail()
{
    {
        const std::lock_guard lock(m_mutex);
        // From here nextWait() leaves the device out, so the failure is told once while the thread
        // waits for stop().
        m_failed = true;
    }
    if (m_callbacks.failed)
        m_callbacks.failed();
}

} // namespace ostrel
