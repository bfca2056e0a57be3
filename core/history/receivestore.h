#pragma once

#include "core/history/receiveblock.h"
#include "core/history/receivebudget.h"
#include "core/history/receivesnapshot.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <limits>
#include <vector>

namespace ostrel {

// Everything the receive box holds since it was last emptied, in the order it came: decoded
// text, and hex-mode data as the bytes received. Positions and lengths count UTF-16 units of
// the text as shown and copied, in which a hex byte is the three units "XX ".
//
// The newest content stays in memory up to a budget; full blocks beyond it move to a private
// file and are read back when they are needed. Should that file fail, the newest content stays
// in memory up to twice the budget and the oldest gives way to a one-line drop notice.
class ReceiveStore
{
public:
    using Kind = BlockKind;
    using Where = BlockWhere;
    using Replacement = ReceiveReplacement;
    using Options = ReceiveStoreOptions;

    // What a walk over the blocks may know of one without reading its data.
    struct BlockInfo
    {
        Kind kind = Kind::Latin1;
        Where where = Where::Memory;
        qint64 start = 0;
        qint64 length = 0;
        bool notice = false;

        qint64 end() const { return start + length; }
    };

    static constexpr qint64 kTextBlockUnits = 32 * 1024;
    static constexpr qint64 kHexBlockBytes = 64 * 1024;
    static constexpr qint64 kDefaultMemoryBudgetBytes = Options::kDefaultMemoryBudgetBytes;

    // The budget comes from OSTREL_RECEIVE_MEMORY_MIB when that is set, and the file goes to
    // the user's cache directory.
    static Options defaultOptions();
    ReceiveStore();
    explicit ReceiveStore(const Options &options);
    ~ReceiveStore();
    ReceiveStore(const ReceiveStore &) = delete;
    ReceiveStore &operator=(const ReceiveStore &) = delete;

    void setMemoryBudget(qint64 bytes) { m_budget.setBudget(bytes); }
    qint64 memoryBudget() const { return m_budget.budget(); }
    // Where the next spill file is made.
    void setSpillDirectory(const QString &directory) { m_budget.setSpillDirectory(directory); }

    qint64 length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }

    void clear();
    void appendText(QStringView text);
    // Text that is Latin-1 already, as the bytes: no pass to narrow it.
    void appendLatin1(QByteArrayView text);
    void appendHex(QByteArrayView bytes);
    // What is appended from now on came from a read taken at msecs, in milliseconds since the
    // epoch; ReadTimes::kNone for content that came from no read.
    void setReadTime(qint64 msecs) { m_readTime = msecs; }
    // The time of the read that brought the unit at position, ReadTimes::kNone if none did.
    qint64 readTimeAt(qint64 position) const;
    // What the read times take, in memory and in the file.
    qint64 readTimesBytes() const;
    // [position, position + count) as copied with timestamps shown: each line with content in
    // the range begins with the stamp prefix of its first unit's read, the first line too; in
    // hex data, which has no line ends, a new line begins wherever the read time changes.
    // Short lines make it many times longer than the content: it stops soon after it grows
    // longer than maxUnits.
    QString stampedMid(qint64 position, qint64 count,
                       qint64 maxUnits = std::numeric_limits<qint64>::max()) const;

    char16_t unitAt(qint64 position) const;
    QString mid(qint64 position, qint64 count) const;
    QString text() const { return mid(0, m_length); }
    bool equals(QStringView text) const;

    // Calls f(start, units) for each block that holds some of [from, to), in order, with the
    // block's first position and its units (Latin1Units, Utf16Units or HexUnits); f returns
    // false to stop. Walks go forward, so the block after the last one visited is found at
    // once.
    template <typename F> void forEachRun(qint64 from, qint64 to, F &&f) const
    {
        forEachRunTimed(from, to, [&](qint64 start, const auto &units, QByteArrayView) {
            return f(start, units);
        });
    }
    // The same with f(start, units, times): the block's read times as ReadTimes encodes them.
    template <typename F> void forEachRunTimed(qint64 from, qint64 to, F &&f) const
    {
        for (int i = blockAt(from, m_hint); i < blockCount() && m_blocks[size_t(i)].start < to;
             ++i) {
            m_hint = i;
            const ReceiveBlock &b = m_blocks[size_t(i)];
            const BlockData d = data(i);
            // What could not be read is shown as a notice that says so, spaced out to its length.
            if (!visitUnits(d.error ? BlockKind::Utf16 : b.kind, d.bytes, d.utf16,
                            [&](const auto &units) { return f(b.start, units, d.times); }))
                return;
        }
    }
    // The block that holds position, without its data.
    BlockInfo runAt(qint64 position) const
    {
        m_hint = blockAt(position, m_hint);
        return blockInfo(m_hint);
    }

    int blockCount() const { return int(m_blocks.size()); }
    BlockInfo blockInfo(int index) const;
    // The block that holds position; `hint` and the block after it are tried before a search.
    int blockAt(qint64 position, int hint = 0) const;

    // What the content holds on the heap, allocator overhead estimated.
    qint64 heapBytes() const;
    // Of that, the blocks' data in memory; and what lies in the file.
    qint64 memoryBytes() const { return m_budget.memoryBytes(); }
    qint64 diskBytes() const { return m_budget.diskBytes(); }
    // Of the memory, what waits in the spill writer's queue.
    qint64 spillQueueBytes() const { return m_budget.writerBytes(); }

    // Frees the memory of blocks that are now on disk; every append does it too.
    void takeWritten() { m_budget.collectWritten(); }
    // The system's error number once the file failed, else 0.
    int spillError() const { return m_budget.spillError(); }

    // After an allocation failed: gives up the oldest content in memory, for a drop notice.
    void relieveMemory() { m_budget.relieveMemory(); }
    // The content given up since last asked, if any: for a drop notice, or for a notice where
    // the file could not give content back. Until then, such content reads as its notice
    // followed by spaces, never as data.
    bool takeReplacement(Replacement *replacement);
    // Whether all of [position, position + count) was read as it was received, as far as it
    // has been read: false after a read of it failed, with a reason such as
    // "无法读取较早的 N 字节：读写设备时出错". A copy or a save checks it after reading.
    [[nodiscard]] bool readable(qint64 position, qint64 count, QString *reason = nullptr) const;

    // The content as it is now, to read on any thread while this store goes on.
    ReceiveSnapshot snapshot() const;

private:
    template <typename Source> void appendFrom(Source source);
    template <typename F>
    void forEachPart(qint64 position, qint64 count, QString &out, F &&f) const;
    ReceiveBlock &startBlock(Kind kind);
    // Read back from the file for a block on disk; the last few are kept.
    BlockData data(int index) const;

    std::vector<ReceiveBlock> m_blocks;
    qint64 m_length = 0;
    ReceiveBudget m_budget;
    quint64 m_nextId = 1;
    mutable int m_hint = 0;
    qint64 m_readTime = ReadTimes::kNone;

    struct Cached
    {
        quint64 generation = 0;
        quint64 id = 0;
        BlockData data;
    };
    mutable std::array<Cached, 8> m_cache;
    mutable size_t m_cacheNext = 0;
    struct Unreadable
    {
        quint64 id = 0;
        int error = 0;
    };
    mutable std::vector<Unreadable> m_unreadable; // found by reads, for takeReplacement
    // Where the last read time was found, to go on from for the next row.
    struct TimeLookup
    {
        quint64 id = 0;
        ReadTimes::Cursor cursor;
    };
    mutable TimeLookup m_timeLookup;
    BlockData unreadableData(const ReceiveBlock &block, int error) const;
};

} // namespace ostrel
