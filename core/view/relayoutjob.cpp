/*
 * Lays out rows on a detached thread and hands back the rows and the glyph widths used. The job
 * and its thread share one State, which lives until both have let go of it. The owner waits for
 * finished() to turn true, then reads advances() and calls take().
 */
#include "core/view/relayoutjob.h"

#include "core/history/snapshotreader.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace ostrel {

namespace {

// A piece is a few milliseconds of work, so that a cancelled job ends soon.
constexpr qint64 kRowsPerPiece = 64 * 1024;

} // namespace

struct RelayoutJob::State
{
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    LayoutState rows; // these two written before finished is set
    GlyphAdvances advances;
    std::mutex doneMutex;
    std::function<void()> done;
};

RelayoutJob::RelayoutJob(ReceiveSnapshot snapshot, const GlyphAdvances &advances, qint64 width,
                         std::function<void()> done, std::optional<Earlier> earlier)
    : m_state(std::make_shared<State>())
    , m_width(width)
    , m_length(snapshot.length())
{
    // Set before the thread starts, so it needs no lock here.
    m_state->done = std::move(done);
    std::thread([state = m_state, snapshot = std::move(snapshot), copy = advances.forWorker(),
                 width, earlier = std::move(earlier)]() mutable {
        copy.measureHere();
        const SnapshotReader reader(std::move(snapshot));
        BasicRowLayout<SnapshotReader> layout(reader, copy, width);
        if (earlier) {
            layout.adopt(std::move(earlier->rows));
            layout.caughtUp(earlier->covered, earlier->replaced ? &*earlier->replaced : nullptr);
        }
        // True once fewer than 65536 rows were added, which means the content ran out.
        while (!layout.rows(kRowsPerPiece)) {
            if (state->cancelled.load(std::memory_order_relaxed))
                return;
        }
        state->rows = layout.takeRows();
        copy.stopMeasuring();
        state->advances = std::move(copy);
        // Pairs with the acquire in finished(): whoever reads true also sees the rows and advances
        // written above.
        state->finished.store(true, std::memory_order_release);
        // Cancelling may come after the last piece, so done is tested under the mutex that the
        // destructor clears it under.
        const std::lock_guard<std::mutex> lock(state->doneMutex);
        if (state->done)
            state->done();
    }).detach();
}

RelayoutJob::~RelayoutJob()
{
    m_state->cancelled.store(true, std::memory_order_relaxed);
    // Held by the worker only while it calls done, which does no more than post a note.
    const std::lock_guard<std::mutex> lock(m_state->doneMutex);
    m_state->done = nullptr;
}

bool RelayoutJob::finished() const
{
    return m_state->finished.load(std::memory_order_acquire);
}

// Moves the rows out, so they can be had once.
LayoutState RelayoutJob::take()
{
    return std::move(m_state->rows);
}

const GlyphAdvances &RelayoutJob::advances() const
{
    return m_state->advances;
}

} // namespace ostrel
