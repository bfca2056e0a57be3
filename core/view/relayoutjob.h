#pragma once

#include "core/history/receivesnapshot.h"
#include "core/view/glyphs.h"
#include "core/view/rowlayout.h"

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

// Lays a snapshot of the history out at a width on a worker of its own, a piece at a time, with
// a copy of the advances that measures what they have not, with a measure made on the worker
// (or, where the advances can't make one, gives it a provisional width). Dropping the job
// cancels it; the worker then ends on its own at its next piece, and nothing waits for it.
class RelayoutJob
{
public:
    // Rows laid out before, of the content up to covered as it was, and what drops replaced
    // since: the job moves them past it and lays out the rest of its snapshot.
    struct Earlier
    {
        LayoutState rows;
        qint64 covered = 0;
        std::optional<ReceiveReplacement> replaced;
    };

    // done is called on the worker once the rows are ready, never after the job is dropped.
    RelayoutJob(ReceiveSnapshot snapshot, const GlyphAdvances &advances, qint64 width,
                std::function<void()> done, std::optional<Earlier> earlier = std::nullopt);
    ~RelayoutJob();
    RelayoutJob(const RelayoutJob &) = delete;
    RelayoutJob &operator=(const RelayoutJob &) = delete;

    qint64 width() const { return m_width; }
    // The history's length when the snapshot was taken: the rows cover that much.
    qint64 length() const { return m_length; }
    bool finished() const;
    // Once finished: the rows, which the store's own layout takes over, and the widths they were
    // laid out with, which the view's advances take over first.
    LayoutState take();
    const GlyphAdvances &advances() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    qint64 m_width = 0;
    qint64 m_length = 0;
};

} // namespace ostrel
