#pragma once

#include "core/history/receivestore.h"

#include <array>

namespace ostrel {

// Reads a snapshot as the store is read for its rows (length, unitAt, runAt, forEachRun, mid),
// so that a worker lays the history out while the store goes on. One reader per thread: it
// keeps the blocks it read from the file last.
class SnapshotReader
{
public:
    explicit SnapshotReader(ReceiveSnapshot snapshot);

    qint64 length() const { return m_snapshot.length(); }
    char16_t unitAt(qint64 position) const;
    QString mid(qint64 position, qint64 count) const;
    ReceiveStore::BlockInfo runAt(qint64 position) const;

    // As ReceiveStore::forEachRun.
    template <typename F> void forEachRun(qint64 from, qint64 to, F &&f) const
    {
        const std::vector<ReceiveBlock> &blocks = m_snapshot.m_blocks;
        for (size_t i = blockAt(from); i < blocks.size() && blocks[i].start < to; ++i) {
            m_hint = i;
            const BlockData d = data(i);
            if (!visitUnits(d.error ? BlockKind::Utf16 : blocks[i].kind, d.bytes, d.utf16,
                            [&](const auto &units) { return f(blocks[i].start, units); }))
                return;
        }
    }

private:
    size_t blockAt(qint64 position) const;
    BlockData data(size_t index) const;

    ReceiveSnapshot m_snapshot;
    mutable size_t m_hint = 0;
    struct Cached
    {
        size_t index = SIZE_MAX;
        BlockData data;
    };
    mutable std::array<Cached, 4> m_cache;
    mutable size_t m_cacheNext = 0;
};

} // namespace ostrel
