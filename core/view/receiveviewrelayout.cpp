#include "core/view/receiveview.h"

#include <algorithm>
#include <utility>

namespace ostrel {

namespace {

// The rows laid out at once while a worker lays out all of them: pages enough to read.
constexpr qint64 kWindowRows = 4096;
// How far back a line start is looked for, from where the rows shown meanwhile begin.
constexpr qint64 kLineSearchUnits = 64 * 1024;
// What arrived during a relayout is laid out on the window's thread up to this much, a few
// milliseconds' worth; more, as a relayout of gigabytes brings, goes to the worker.
constexpr qint64 kCaughtUpUnits = 64 * 1024;

} // namespace

void ReceiveView::relayoutAt(qint64 width, bool toEnd, int page, std::function<void()> done)
{
    m_job.reset();
    if (m_store.length() <= m_backgroundUnits) {
        relayoutKeepingTop(
            [&] {
                if (width != m_layout.width())
                    m_layout.setWidth(width); // lays out again
                else
                    m_layout.relayout();
            },
            toEnd, page);
        return;
    }
    m_relayoutDone = std::move(done);
    startRelayout(width, m_layout.rowStart(toEnd ? maxTop(page) : m_top), toEnd, page);
}

void ReceiveView::startRelayout(qint64 width, qint64 topText, bool toEnd, int page)
{
    m_job = std::make_unique<RelayoutJob>(m_store.snapshot(), m_advances, width, m_relayoutDone);
    m_replacedDuringJob.reset();
    showWindowAt(width, topText, toEnd, page);
}

void ReceiveView::showWindowAt(qint64 width, qint64 topText, bool toEnd, int page)
{
    m_windowAtEnd = toEnd;
    showWindow(width, topText, page);
    setTop(toEnd ? maxTop(page) : m_layout.rowOf(topText), page);
}

// A drop goes on during a flood for as long as the flood does, so it leaves the worker be: its
// rows are moved past what was replaced once it is done, as a layout's rows are at any drop,
// and only the rows shown meanwhile are laid out again, around the top row's text.
void ReceiveView::replacedDuringRelayout(const Change &change, int page)
{
    m_replacedDuringJob =
        m_replacedDuringJob ? merged(*m_replacedDuringJob, change.replacement) : change.replacement;
    showWindowAt(m_job->width(), change.moved(m_layout.rowStart(m_top)), m_atEnd, page);
}

void ReceiveView::showWindow(qint64 width, qint64 topText, int page)
{
    const qint64 rows = kWindowRows + 4 * qint64(page);
    m_layout.layOutWindow(width, lineStartBefore(topText), rows);
    const qint64 top = m_layout.rowOf(topText);
    if (top + 2 * qint64(page) > rows)
        m_layout.layOutWindow(width, m_layout.rowStart(top), rows);
}

void ReceiveView::showEnd(int page, bool again)
{
    if (m_job && (!m_windowAtEnd || again)) {
        m_windowAtEnd = true;
        showWindow(m_job->width(), std::max<qint64>(0, m_store.length() - 1), page);
    }
    setTop(maxTop(page), page);
}

qint64 ReceiveView::lineStartBefore(qint64 position) const
{
    const qint64 from = std::max<qint64>(0, position - kLineSearchUnits);
    qint64 found = from == 0 ? 0 : position;
    m_store.forEachRun(from, position, [&](qint64 start, const auto &units) {
        const qint64 end = std::min(position, start + units.length()) - start;
        for (qint64 i = std::max(from, start) - start; i < end; ++i) {
            const char16_t u = units(i);
            if (u == u'\n' || u == u'\r')
                found = start + i + 1;
        }
        return true;
    });
    return found;
}

bool ReceiveView::finishRelayout(int page)
{
    if (!m_job || !m_job->finished())
        return false;
    const qint64 covered = m_job->length();
    m_advances.takeMeasured(m_job->advances());
    const std::optional<ReceiveStore::Replacement> replaced =
        std::exchange(m_replacedDuringJob, std::nullopt);
    if (arrivedSince(covered, replaced) > kCaughtUpUnits) {
        // What arrived while a long history was laid out is laid out on a worker too.
        RelayoutJob::Earlier earlier{m_job->take(), covered, replaced};
        m_job = std::make_unique<RelayoutJob>(m_store.snapshot(), m_advances, m_job->width(),
                                              m_relayoutDone, std::move(earlier));
        return false;
    }
    const qint64 topText = m_layout.rowStart(m_top);
    const bool toEnd = m_atEnd;
    m_layout.adopt(m_job->take());
    m_job.reset();
    m_layout.caughtUp(covered, replaced ? &*replaced : nullptr);
    m_layout.remeasured(); // what the worker could not measure
    setTop(toEnd ? maxTop(page) : m_layout.rowOf(topText), page);
    return true;
}

// What the content holds beyond the rows laid out up to covered, once they are moved past what
// was replaced since.
qint64 ReceiveView::arrivedSince(qint64 covered,
                                 const std::optional<ReceiveStore::Replacement> &replaced) const
{
    qint64 moved = covered;
    if (replaced && covered >= replaced->at + replaced->removed)
        moved = covered - replaced->removed + replaced->inserted;
    else if (replaced)
        moved = replaced->at;
    return m_store.length() - moved;
}

} // namespace ostrel
