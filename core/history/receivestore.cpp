/*
 * Holds received text and hex as a list of blocks addressed by one running position, counted in
 * displayed units. The append calls share appendFrom, which fills the last block or starts another
 * and then lets the budget spill or drop old blocks. Readers fetch a block through data(), from
 * memory or from a small cache over the spill file. Reads do not move positions: a block that
 * cannot be read shows a notice of its own length and is noted in m_unreadable, until
 * takeReplacement() has the budget put a real notice in its place.
 */
#include "core/history/receivestore.h"

#include "core/history/blockrelease.h"
#include "core/history/memorysetting.h"
#include "core/history/stampedtext.h"
#include "core/text/codepoints.h"
#include "core/text/hexrender.h"

#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace ostrel {

namespace {

// Any unit of 0x100 or more leaves a high bit in the result: 0x41 | 0x20AC is 0x20ED, so that text
// does not fit.
bool fitsLatin1(QStringView text)
{
    char16_t all = 0;
    for (const QChar c : text)
        all |= c.unicode();
    return all < 0x100;
}

// Up to room bytes from the front of bytes, which then starts after them.
QByteArrayView takeFirst(QByteArrayView &bytes, qint64 room)
{
    const QByteArrayView chunk = bytes.first(qsizetype(std::min<qint64>(room, bytes.size())));
    bytes = bytes.sliced(chunk.size());
    return chunk;
}

// What each kind of append puts into the blocks, for the one loop in appendFrom: which block
// may take more of it, how much, and how it goes in.
struct TextSource
{
    QStringView text;
    // Set by take() and used by kindFor() and put(), which must follow it for the same chunk.
    bool latin1 = true; // of the chunk taken last

    bool isEmpty() const { return text.isEmpty(); }
    // A character never spans two blocks, so that a block given up takes whole characters:
    // the low half of a pair whose high half came last joins its block even when it is full.
    bool takesInto(const ReceiveBlock &b) const
    {
        if (b.kind == BlockKind::Utf16 && !b.utf16.isEmpty()
            && codepoints::splitsPair(b.utf16.back().unicode(), text.front().unicode()))
            return true;
        // The next character has to fit as a whole, so a block with one free unit refuses a pair.
        return b.kind != BlockKind::Hex
               && b.length() + codepoints::unitsAt(text, 0) <= ReceiveStore::kTextBlockUnits;
    }
    static qint64 roomIn(const ReceiveBlock *b)
    {
        // At least 1, because takesInto accepts a full block for a low half: with room 0 nothing
        // would be taken and the loop would not end.
        return b ? std::max<qint64>(ReceiveStore::kTextBlockUnits - b->length(), 1)
                 : ReceiveStore::kTextBlockUnits;
    }
    QStringView take(qint64 room)
    {
        QStringView chunk = text.first(qsizetype(std::min<qint64>(room, text.size())));
        // A cut between the halves of a pair is moved back by one unit. takesInto made sure of
        // room for a whole character, so the chunk does not end up empty.
        if (codepoints::splitsPair(text, chunk.size()))
            chunk.chop(1);
        text = text.sliced(chunk.size());
        latin1 = fitsLatin1(chunk);
        return chunk;
    }
    BlockKind kindFor() const { return latin1 ? BlockKind::Latin1 : BlockKind::Utf16; }
    qint64 put(ReceiveBlock &b, QStringView chunk) const
    {
        // The first wider chunk turns the whole block into UTF-16. Each byte becomes one unit, so
        // length, positions and read times stay right; the block does not turn back, and later
        // Latin-1 goes in widened.
        if (b.kind == BlockKind::Latin1 && !latin1) {
            b.utf16 = QString::fromLatin1(b.bytes);
            b.utf16.reserve(qsizetype(ReceiveStore::kTextBlockUnits));
            b.bytes = QByteArray();
            b.kind = BlockKind::Utf16;
        }
        if (b.kind == BlockKind::Utf16) {
            b.utf16.append(chunk);
            return chunk.size();
        }
        const qsizetype base = b.bytes.size();
        b.bytes.resize(base + chunk.size());
        char *dst = b.bytes.data() + base;
        for (const QChar c : chunk)
            *dst++ = char(c.unicode());
        return chunk.size();
    }
};

struct Latin1Source
{
    QByteArrayView text;

    bool isEmpty() const { return text.isEmpty(); }
    static bool takesInto(const ReceiveBlock &b)
    {
        return b.kind != BlockKind::Hex && b.length() < ReceiveStore::kTextBlockUnits;
    }
    static qint64 roomIn(const ReceiveBlock *b) { return TextSource::roomIn(b); }
    QByteArrayView take(qint64 room) { return takeFirst(text, room); }
    static BlockKind kindFor() { return BlockKind::Latin1; }
    static qint64 put(ReceiveBlock &b, QByteArrayView chunk)
    {
        if (b.kind == BlockKind::Latin1)
            b.bytes.append(chunk);
        else
            b.utf16.append(QLatin1String(chunk.data(), chunk.size()));
        return chunk.size();
    }
};

struct HexSource
{
    QByteArrayView bytes;

    bool isEmpty() const { return bytes.isEmpty(); }
    static bool takesInto(const ReceiveBlock &b)
    {
        return b.kind == BlockKind::Hex && b.bytes.size() < ReceiveStore::kHexBlockBytes;
    }
    static qint64 roomIn(const ReceiveBlock *b)
    {
        return ReceiveStore::kHexBlockBytes - (b ? b->bytes.size() : 0);
    }
    QByteArrayView take(qint64 room) { return takeFirst(bytes, room); }
    static BlockKind kindFor() { return BlockKind::Hex; }
    static qint64 put(ReceiveBlock &b, QByteArrayView chunk)
    {
        b.bytes.append(chunk);
        // Blocks are limited in raw bytes, but positions count what is shown: 10 bytes move the
        // length on by 10 * kHexUnitsPerByte.
        return qint64(chunk.size()) * kHexUnitsPerByte;
    }
};

} // namespace

ReceiveStore::Options ReceiveStore::defaultOptions()
{
    Options options;
    options.spillDirectory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    options.memoryBudgetBytes = memoryBudgetFromEnvironment(kDefaultMemoryBudgetBytes);
    return options;
}

ReceiveStore::ReceiveStore()
    : ReceiveStore(defaultOptions())
{}

ReceiveStore::ReceiveStore(const Options &options)
    : m_budget(m_blocks, m_length, options)
{
    if (options.spillDirectory.isEmpty() && options.spillPath.isEmpty())
        m_budget.setSpillDirectory(defaultOptions().spillDirectory);
}

// As a clear: the window's exit never waits for hundreds of MiB to be freed, nor for a spill
// file of gigabytes to be closed.
ReceiveStore::~ReceiveStore()
{
    clear();
}

// In constant time: the blocks and the spill file are freed on a thread of their own, and the
// heap given back to the system after them.
void ReceiveStore::clear()
{
    // The file is fetched before reset() lets go of it, and the list is already empty when reset()
    // runs.
    releaseInBackground(std::exchange(m_blocks, {}), m_budget.file(), TrimHeap::Yes);
    m_length = 0;
    m_hint = 0;
    m_budget.reset();
    m_cache.fill(Cached{});
    m_timeLookup = TimeLookup();
}

ReceiveBlock &ReceiveStore::startBlock(Kind kind)
{
    // Comes before emplace_back, which adds a new last block and may move the others in memory.
    if (!m_blocks.empty())
        m_budget.blockFilled(m_blocks.back());
    // Reserved whole, so appends never copy a block as it grows; the slack of a block that
    // stays short is given back when the next one starts.
    ReceiveBlock &block = m_blocks.emplace_back();
    block.kind = kind;
    block.start = m_length;
    // clear() does not reset the counter, so ids held from before it match no later block.
    block.id = m_nextId++;
    if (kind == Kind::Utf16)
        block.utf16.reserve(qsizetype(kTextBlockUnits));
    else
        block.bytes.reserve(qsizetype(kind == Kind::Hex ? kHexBlockBytes : kTextBlockUnits));
    return block;
}

template <typename Source> void ReceiveStore::appendFrom(Source source)
{
    while (!source.isEmpty()) {
        ReceiveBlock *block = m_blocks.empty() ? nullptr : &m_blocks.back();
        if (block && !source.takesInto(*block))
            block = nullptr;
        // Taken before a block is started, because the chunk decides that block's kind.
        const auto chunk = source.take(source.roomIn(block));
        if (!block)
            block = &startBlock(source.kindFor());
        // The read's first chunk, or one that starts a block: each block tells its own times.
        block->times.add(m_length - block->start, m_readTime);
        // Grows after the read time is added, so the time belongs to the chunk's first unit: in a
        // block starting at 1000, with m_length at 1200, it is given offset 200.
        m_length += source.put(*block, chunk);
    }
    // Comes last, once the block pointer is done with: this may take blocks out of the list.
    m_budget.afterAppend();
}

void ReceiveStore::appendText(QStringView text)
{
    appendFrom(TextSource{text});
}

void ReceiveStore::appendLatin1(QByteArrayView text)
{
    appendFrom(Latin1Source{text});
}

void ReceiveStore::appendHex(QByteArrayView bytes)
{
    appendFrom(HexSource{bytes});
}

ReceiveStore::BlockInfo ReceiveStore::blockInfo(int index) const
{
    // An index outside the list gives an empty block at the end of the content.
    if (index < 0 || index >= blockCount())
        return BlockInfo{Kind::Latin1, Where::Memory, m_length, 0, false};
    const ReceiveBlock &b = m_blocks[size_t(index)];
    return BlockInfo{b.kind, b.where, b.start, b.length(), b.isNotice()};
}

BlockData ReceiveStore::data(int index) const
{
    const ReceiveBlock &b = m_blocks[size_t(index)];
    if (b.where != Where::Disk)
        return {b.bytes, b.utf16, 0, b.times.bytes()};
    const quint64 generation = m_budget.generation();
    for (const Cached &cached : m_cache) {
        if (cached.id == b.id && cached.generation == generation)
            return cached.data;
    }
    Cached &slot = m_cache[m_cacheNext];
    m_cacheNext = (m_cacheNext + 1) % m_cache.size();
    BlockData read = readBlock(b, m_budget.file().get());
    // The notice is cached like real data, so a failing file is not asked again at each read.
    if (read.error != 0)
        read = unreadableData(b, read.error);
    slot = Cached{generation, b.id, read};
    return slot.data;
}

BlockData ReceiveStore::unreadableData(const ReceiveBlock &block, int error) const
{
    const auto known = [&](const Unreadable &u) {
        return u.id == block.id;
    };
    if (std::none_of(m_unreadable.begin(), m_unreadable.end(), known))
        m_unreadable.push_back(Unreadable{block.id, error});
    const qint64 length = block.length();
    // Cut or padded to the block's exact length, so no position moves while reading: a notice of
    // 60 units in a block of 100 gets 40 spaces.
    QString shown = unreadableNoticeText(block.receivedBytes(), error).left(qsizetype(length));
    shown.append(QString(qsizetype(length) - shown.size(), QLatin1Char(' ')));
    return BlockData{{}, shown, error, {}};
}

bool ReceiveStore::takeReplacement(Replacement *replacement)
{
    // The const reads could just note these blocks; here their content really gives way, and the
    // budget reports it together with its own drops. The list is emptied first, so each entry is
    // handed over once.
    for (const Unreadable &u : std::exchange(m_unreadable, {}))
        m_budget.replaceUnreadable(u.id, u.error);
    if (!m_budget.takeReplacement(replacement))
        return false;
    // A drop may have cut the head of a block, and its read times with it.
    m_timeLookup = TimeLookup();
    return true;
}

bool ReceiveStore::readable(qint64 position, qint64 count, QString *reason) const
{
    const qint64 end = std::min(m_length, position + std::max<qint64>(count, 0));
    // Checks what is known so far and reads nothing from the disk: a spilled block that has not
    // been read yet counts as readable.
    for (int i = blockAt(position); i < blockCount() && m_blocks[size_t(i)].start < end; ++i) {
        const ReceiveBlock &b = m_blocks[size_t(i)];
        const auto pending = std::find_if(m_unreadable.begin(), m_unreadable.end(),
                                          [&](const Unreadable &u) { return u.id == b.id; });
        if (!b.unreadable && pending == m_unreadable.end())
            continue;
        if (reason) {
            *reason = b.unreadable ? b.noticeWords()
                                   : unreadableReason(b.receivedBytes(), pending->error);
        }
        return false;
    }
    return true;
}

int ReceiveStore::blockAt(qint64 position, int hint) const
{
    const int count = blockCount();
    if (count == 0)
        return 0;
    // Tries the hinted block and the one after it, which spares a forward walk the search. The
    // last block also answers for positions at or past its end; a negative hint skips the loop.
    for (int i = hint; i >= 0 && i < count && i <= hint + 1; ++i) {
        if (m_blocks[size_t(i)].start <= position
            && (position < m_blocks[size_t(i)].end() || i == count - 1))
            return i;
    }
    return int(blockIndexAt(m_blocks, position));
}

char16_t ReceiveStore::unitAt(qint64 position) const
{
    if (position < 0 || position >= m_length)
        return 0;
    char16_t unit = 0;
    forEachRun(position, position + 1, [&](qint64 start, const auto &units) {
        unit = units(position - start);
        return false;
    });
    return unit;
}

// Calls f(units, from, to, times) for each block's part of [position, position + count) within
// the content, from and to in the block's own units, once out has room for all of it.
template <typename F>
void ReceiveStore::forEachPart(qint64 position, qint64 count, QString &out, F &&f) const
{
    // The start is clamped first and count measured from there: position -5 with count 10 gives 0
    // to 10, and in a content of 100 units position 90 with count 50 ends at 100.
    position = std::clamp<qint64>(position, 0, m_length);
    const qint64 end =
        std::clamp<qint64>(position + std::max<qint64>(count, 0), position, m_length);
    out.reserve(qsizetype(end - position));
    forEachRunTimed(position, end, [&](qint64 start, const auto &units, QByteArrayView times) {
        // For [120, 180) a block of 50 units at 100 gives 20 to 50, and the next one at 150 gives
        // 0 to 30.
        const qint64 to = std::min(end, start + units.length()) - start;
        return f(units, std::max(position, start) - start, to, times);
    });
}

QString ReceiveStore::mid(qint64 position, qint64 count) const
{
    QString out;
    forEachPart(position, count, out,
                [&](const auto &units, qint64 from, qint64 to, QByteArrayView) {
                    units.appendTo(out, from, to);
                    return true;
                });
    return out;
}

bool ReceiveStore::equals(QStringView text) const
{
    if (text.size() != m_length)
        return false;
    bool same = true;
    forEachRun(0, m_length, [&](qint64 start, const auto &units) {
        same = units.equals(text.sliced(qsizetype(start), qsizetype(units.length())));
        return same;
    });
    return same;
}

qint64 ReceiveStore::heapBytes() const
{
    qint64 total = qint64(m_blocks.capacity() * sizeof(ReceiveBlock)) + memoryBytes();
    for (const Cached &cached : m_cache)
        total += heapBytesOf(cached.data.bytes, cached.data.utf16, cached.data.times);
    return total;
}

ReceiveSnapshot ReceiveStore::snapshot() const
{
    // Copies the block records; their Qt buffers are shared until an append changes one, which
    // then detaches and leaves the snapshot as it was.
    return ReceiveSnapshot(m_blocks, m_budget.file(), m_length);
}

qint64 ReceiveStore::readTimeAt(qint64 position) const
{
    if (position < 0 || position >= m_length)
        return ReadTimes::kNone;
    m_hint = blockAt(position, m_hint);
    const ReceiveBlock &b = m_blocks[size_t(m_hint)];
    if (b.isNotice())
        return ReadTimes::kNone;
    // The cursor is tied to one block's times and starts afresh when the block changes.
    if (m_timeLookup.id != b.id)
        m_timeLookup = TimeLookup{b.id, {}};
    return m_timeLookup.cursor.at(data(m_hint).times, position - b.start);
}

qint64 ReceiveStore::readTimesBytes() const
{
    qint64 total = 0;
    for (const ReceiveBlock &b : m_blocks)
        total += b.timesBytes();
    return total;
}

QString ReceiveStore::stampedMid(qint64 position, qint64 count, qint64 maxUnits) const
{
    QString out;
    StringStampSink sink{out, maxUnits};
    StampedText<StringStampSink> stamped(sink);
    // count measures content; the stamps come on top, so out may outgrow the room reserved.
    forEachPart(position, count, out,
                [&](const auto &units, qint64 from, qint64 to, QByteArrayView times) {
                    return stamped.put(units, times, from, to);
                });
    return out;
}

} // namespace ostrel
