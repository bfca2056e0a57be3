/*
 * Works out how many of a sender's bytes have left a shared output queue, and how long the rest
 * will take. The ledger takes written bytes off the front of its runs; the rate compares its
 * oldest and newest samples.
 */
#include "core/send/filesenderpace.h"

#include <algorithm>

namespace ostrel {

void OutputLedger::handed(qint64 bytes, qint64 pending)
{
    if (pending > m_known) {
        // Whatever waits beyond the known bytes was queued by someone else.
        m_runs.push_back({false, pending - m_known});
        m_known = pending;
    }
    if (bytes <= 0)
        return;
    m_runs.push_back({true, bytes});
    m_known += bytes;
    m_own += bytes;
}

qint64 OutputLedger::written(qint64 bytes)
{
    qint64 own = 0;
    while (bytes > 0 && !m_runs.empty()) {
        Run &run = m_runs.front();
        const qint64 taken = std::min(bytes, run.bytes);
        if (run.own)
            own += taken;
        run.bytes -= taken;
        bytes -= taken;
        m_known -= taken;
        if (run.bytes == 0)
            m_runs.pop_front();
    }
    m_own -= own;
    return own;
}

qint64 OutputLedger::settle(qint64 pending)
{
    // With 100 foreign bytes, then 50 own, a pending of 30 means 120 written, 20 of them own.
    return pending < m_known ? written(m_known - pending) : 0;
}

void SendRate::add(qint64 msecs, qint64 bytesGone)
{
    m_samples.push_back({msecs, bytesGone});
    // One sample older than the window stays, so the span reaches across all of it.
    while (m_samples.size() > 2 && msecs - m_samples[1].msecs >= kWindowMs)
        m_samples.pop_front();
}

qint64 SendRate::msecsLeft(qint64 bytesLeft) const
{
    if (m_samples.size() < 2)
        return -1;
    const qint64 span = m_samples.back().msecs - m_samples.front().msecs;
    const qint64 went = m_samples.back().gone - m_samples.front().gone;
    if (span < kLeastSpanMs || went <= 0)
        return -1;
    if (bytesLeft <= 0)
        return 0;
    return qint64(double(bytesLeft) * double(span) / double(went));
}

} // namespace ostrel
