#pragma once

#include "core/history/receivestore.h"

#include <vector>

namespace ostrel {

class ReceiveView;

// The content that every view of it shows, held once: the views register here, and whichever
// of them changes the content lays out its own rows and tells the others to lay out theirs.
// The views share it, so that it lives as long as any of them.
class ReceiveHistory
{
public:
    ReceiveHistory() = default;
    explicit ReceiveHistory(const ReceiveStore::Options &options)
        : m_store(options)
    {}
    ReceiveHistory(const ReceiveHistory &) = delete;
    ReceiveHistory &operator=(const ReceiveHistory &) = delete;

    ReceiveStore &store() { return m_store; }
    const ReceiveStore &store() const { return m_store; }

    void attach(ReceiveView *view) { m_views.push_back(view); }
    void detach(ReceiveView *view);
    // Every view but `from`, in the order they came.
    template <typename Call> void forOthers(const ReceiveView *from, Call call)
    {
        for (ReceiveView *view : m_views) {
            if (view != from)
                call(*view);
        }
    }
    std::size_t viewCount() const { return m_views.size(); }

private:
    ReceiveStore m_store;
    std::vector<ReceiveView *> m_views;
};

} // namespace ostrel
