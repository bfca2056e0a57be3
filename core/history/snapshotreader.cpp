/*
 * Reads the units and block details of a frozen receive history, taking block data from memory or
 * from the spill file. Every read first finds a block by position, starting from the block visited
 * last, and then fetches its data through a small cache of blocks read from disk. The const
 * methods update that hint and cache.
 */
#include "core/history/snapshotreader.h"

#include <algorithm>

namespace ostrel {

SnapshotReader::SnapshotReader(ReceiveSnapshot snapshot)
    : m_snapshot(std::move(snapshot))
{}

size_t SnapshotReader::blockAt(qint64 position) const
{
    const std::vector<ReceiveBlock> &blocks = m_snapshot.m_blocks;
    // A walk goes forward: the block it read last, or the one after it.
    const auto holds = [&](size_t i) {
        // The last block also holds positions at or past its end, so a lookup at the very end
        // still gives a valid index.
        return i < blocks.size() && blocks[i].start <= position
               && (position < blocks[i].end() || i + 1 == blocks.size());
    };
    if (holds(m_hint))
        return m_hint;
    if (holds(m_hint + 1))
        return m_hint + 1;
    const auto after =
        std::upper_bound(blocks.begin(), blocks.end(), position,
                         [](qint64 p, const ReceiveBlock &b) { return p < b.start; });
    // A position before the first block, or an empty list, gives 0, so callers must still check
    // the index against the block count.
    return size_t(std::max<qsizetype>(0, (after - blocks.begin()) - 1));
}

// Content the file cannot give back reads as the store shows it: its notice, spaced out.
BlockData SnapshotReader::data(size_t index) const
{
    const ReceiveBlock &b = m_snapshot.m_blocks[index];
    if (b.where != BlockWhere::Disk)
        return BlockData{b.bytes, b.utf16, 0, {}};
    for (const Cached &cached : m_cache) {
        if (cached.index == index)
            return cached.data;
    }
    Cached &slot = m_cache[m_cacheNext];
    // Slots are reused in turn. A failed read stays cached too, so it is not retried until its
    // slot is overwritten.
    m_cacheNext = (m_cacheNext + 1) % m_cache.size();
    slot = Cached{index, readBlock(b, m_snapshot.m_file.get(), ReadTimesToo::No)};
    if (slot.data.error != 0) {
        const qint64 length = b.length();
        // Cutting or padding the notice to the block's exact length keeps the positions of all
        // later blocks unchanged.
        QString shown =
            unreadableNoticeText(b.receivedBytes(), slot.data.error).left(qsizetype(length));
        shown.append(QString(qsizetype(length) - shown.size(), QLatin1Char(' ')));
        slot.data.utf16 = shown;
    }
    return slot.data;
}

ReceiveStore::BlockInfo SnapshotReader::runAt(qint64 position) const
{
    const std::vector<ReceiveBlock> &blocks = m_snapshot.m_blocks;
    m_hint = blockAt(position);
    if (m_hint >= blocks.size())
        return ReceiveStore::BlockInfo{BlockKind::Latin1, BlockWhere::Memory, length(), 0, false};
    const ReceiveBlock &b = blocks[m_hint];
    return ReceiveStore::BlockInfo{b.kind, b.where, b.start, b.length(), b.isNotice()};
}

char16_t SnapshotReader::unitAt(qint64 position) const
{
    if (position < 0 || position >= length())
        return 0;
    m_hint = blockAt(position);
    const qint64 start = m_snapshot.m_blocks[m_hint].start;
    const BlockData d = data(m_hint);
    // After a failed read the notice lies in utf16, whatever kind the block is.
    const BlockKind kind = d.error ? BlockKind::Utf16 : m_snapshot.m_blocks[m_hint].kind;
    return visitUnits(kind, d.bytes, d.utf16,
                      [&](const auto &units) { return char16_t(units(position - start)); });
}

QString SnapshotReader::mid(qint64 position, qint64 count) const
{
    position = std::clamp<qint64>(position, 0, length());
    const qint64 end =
        std::clamp<qint64>(position + std::max<qint64>(count, 0), position, length());
    QString out;
    forEachRun(position, end, [&](qint64 start, const auto &units) {
        // With [120, 150) asked for and a block at 100 of length 40, this appends its units 20 to
        // 40; the block at 140 then gives 0 to 10.
        units.appendTo(out, std::max(position, start) - start,
                       std::min(end, start + units.length()) - start);
        return true;
    });
    return out;
}

} // namespace ostrel
