#include "core/view/rowcheckpoints.h"

#include <algorithm>
#include <thread>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ostrel {

namespace {

// The checkpoints of a history of gigabytes take tens of MiB, which the system takes
// milliseconds to get back: past this many they are freed on a thread of their own.
constexpr size_t kFreedInBackground = 1024 * 1024;
// What the standard library's deque holds in one chunk (libstdc++'s, on both systems).
constexpr size_t kChunkBytes = 512;

} // namespace

// What the rows of a former layout held is given back, not kept for the next one, which may be
// the few rows shown while a worker lays out all of them, or the rows of an emptied box.
void RowCheckpoints::reset()
{
    std::deque<qint64> starts = std::exchange(m_starts, {0});
    std::vector<Lag> lags = std::exchange(m_lags, {Lag{}});
    if (starts.size() <= kFreedInBackground)
        return;
    std::thread([starts = std::move(starts), lags = std::move(lags)]() mutable {
        starts = {};
        lags = {};
#ifdef __GLIBC__
        // Their chunks are small blocks of the heap, which keeps what it frees until trimmed.
        (void)malloc_trim(0);
#endif
    }).detach();
}

qint64 RowCheckpoints::lagAt(size_t i) const
{
    const auto after = std::upper_bound(m_lags.begin(), m_lags.end(), i,
                                        [](size_t value, const Lag &l) { return value < l.from; });
    return (after - 1)->lag;
}

RowPlace RowCheckpoints::beforeRow(qint64 index) const
{
    const auto firstIndex = [](const Lag &l) {
        return qint64(l.from) * kEvery + l.lag;
    };
    const auto after =
        std::upper_bound(m_lags.begin(), m_lags.end(), index,
                         [&](qint64 value, const Lag &l) { return value < firstIndex(l); });
    const auto found = after == m_lags.begin() ? after : after - 1;
    const Lag &run = *found;
    const size_t runEnd = found + 1 == m_lags.end() ? count() : (found + 1)->from;
    const qint64 within = std::max<qint64>(0, index - firstIndex(run)) / kEvery;
    const size_t i = std::min(run.from + size_t(within), runEnd - 1);
    return RowPlace{m_starts[i], qint64(i) * kEvery + run.lag};
}

size_t RowCheckpoints::beforePosition(qint64 position) const
{
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return size_t(std::max<qsizetype>(0, (after - m_starts.begin()) - 1));
}

size_t RowCheckpoints::fromPosition(qint64 position) const
{
    return size_t(std::lower_bound(m_starts.begin(), m_starts.end(), position) - m_starts.begin());
}

void RowCheckpoints::keep(size_t count)
{
    m_starts.resize(std::max<size_t>(count, 1));
    while (m_lags.size() > 1 && m_lags.back().from >= m_starts.size())
        m_lags.pop_back();
}

void RowCheckpoints::splice(size_t at, const std::vector<qint64> &fresh, size_t tail,
                            qint64 moveStart, qint64 moveIndex)
{
    // A tail checkpoint's row, moveIndex on, keeps i * kEvery + lag true at its new place.
    const size_t base = at + fresh.size();
    const qint64 moved = moveIndex + (qint64(tail) - qint64(base)) * kEvery;
    std::vector<Lag> lags;
    const auto add = [&](size_t from, qint64 lag) {
        if (lags.empty() || lags.back().lag != lag)
            lags.push_back(Lag{from, lag});
    };
    for (const Lag &l : m_lags) {
        if (l.from < at)
            add(l.from, l.lag);
    }
    if (tail < count())
        add(base, lagAt(tail) + moved);
    for (const Lag &l : m_lags) {
        if (l.from > tail && l.from < count())
            add(l.from - tail + base, l.lag + moved);
    }
    m_lags = std::move(lags);
    m_starts.erase(m_starts.begin() + qsizetype(at), m_starts.begin() + qsizetype(tail));
    m_starts.insert(m_starts.begin() + qsizetype(at), fresh.begin(), fresh.end());
    for (auto i = m_starts.begin() + qsizetype(base); i != m_starts.end(); ++i)
        *i += moveStart;
}

qint64 RowCheckpoints::heapBytes() const
{
    const size_t chunks = m_starts.size() * sizeof(qint64) / kChunkBytes + 1;
    return qint64(chunks * (kChunkBytes + sizeof(void *)) + m_lags.capacity() * sizeof(Lag));
}

} // namespace ostrel
