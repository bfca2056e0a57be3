/*
 * Keeps the receive history as an ordered list of blocks and moves old ones out of memory as it
 * grows. Appends fill the last block, then afterAppend collects finished writes, queues the oldest
 * full blocks for the spill file and, past twice the budget, replaces old content with a mark.
 * Reads go through data(), which takes a block from memory or, by way of a small cache, from the
 * file. m_fullMemory and m_writingMemory have to change together with a block's state, or the
 * budget checks go wrong.
 */
#include "core/receivestore.h"

#include "core/hexrender.h"
#include "core/memorysetting.h"
#include "core/receivespill.h"

#include <QFileDevice>
#include <QIODevice>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <new>

namespace ostrel {

namespace {

constexpr qint64 kAllocationOverheadBytes = 32;
constexpr qint64 kSaveChunkBytes = 1024 * 1024;

// Counts capacity rather than size, as reserved slack takes memory too. A block's value must stay
// the same from blockFilled until it is subtracted again, so its buffers may not be resized in
// between.
qint64 heapOf(const ReceiveStore::Block &b)
{
    qint64 total = 0;
    if (b.bytes.capacity() > 0)
        total += b.bytes.capacity() + kAllocationOverheadBytes;
    if (b.wide.capacity() > 0)
        total += qint64(b.wide.capacity()) * 2 + kAllocationOverheadBytes;
    return total;
}

// Works from length(), so the answer is the same before and after a block moves to disk. A full
// hex block is 196,608 units long and takes 65,536 bytes.
qint64 diskSizeOf(const ReceiveStore::Block &b)
{
    switch (b.kind) {
    case ReceiveStore::Kind::Latin1:
        return b.length();
    case ReceiveStore::Kind::Utf16:
        return b.length() * 2;
    case ReceiveStore::Kind::Hex:
        return b.length() / kHexUnitsPerByte;
    }
    return 0;
}

// What a block stood for as received: hex bytes as they came, text as UTF-8.
qint64 receivedBytesOf(const ReceiveStore::Block &b)
{
    if (b.kind == ReceiveStore::Kind::Hex)
        return b.bytes.size();
    qint64 total = 0;
    if (b.kind == ReceiveStore::Kind::Latin1) {
        for (const char c : b.bytes)
            total += uchar(c) < 0x80 ? 1 : 2;
        return total;
    }
    for (qsizetype i = 0; i < b.wide.size(); ++i) {
        const char16_t u = b.wide[i].unicode();
        // A pair is one character of four bytes, where counting its halves apart would give six.
        if (QChar::isHighSurrogate(u) && i + 1 < b.wide.size() && b.wide[i + 1].isLowSurrogate()) {
            total += 4;
            ++i;
        } else {
            total += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
    }
    return total;
}

// A block's data from wherever it lies. Should the file fail to give it back, the block keeps
// its length, so every position after it stays right.
ReceiveStore::BlockData readBlock(const ReceiveStore::Block &b, const SpillFile *file)
{
    if (b.where != ReceiveStore::Where::Disk)
        return {b.bytes, b.wide};
    ReceiveStore::BlockData data;
    const qint64 size = diskSizeOf(b);
    if (b.kind == ReceiveStore::Kind::Utf16) {
        data.wide = QString(qsizetype(b.length()), Qt::Uninitialized);
        if (!file || !file->read(b.diskOffset, reinterpret_cast<char *>(data.wide.data()), size))
            data.wide.fill(QChar::ReplacementCharacter);
    } else {
        data.bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
        if (!file || !file->read(b.diskOffset, data.bytes.data(), size))
            data.bytes.fill(b.kind == ReceiveStore::Kind::Hex ? '\0' : '?');
    }
    return data;
}

QString markText(qint64 droppedBytes, const QString &reason, bool ownLine)
{
    return (ownLine ? QString() : QStringLiteral("\n"))
           + QStringLiteral("[已丢弃较早的 %1 字节：%2]\n").arg(droppedBytes).arg(reason);
}

bool fitsLatin1(QStringView text)
{
    // OR-ing the units tells in one pass whether a bit above the low eight is set: 0x41 and 0xE9
    // give 0xE9 and fit, while adding 0x4E2D gives 0x4EED and does not. Empty text fits.
    char16_t all = 0;
    for (const QChar c : text)
        all |= c.unicode();
    return all < 0x100;
}

} // namespace

qint64 ReceiveStore::Block::length() const
{
    if (where == Where::Disk)
        return diskUnits;
    switch (kind) {
    case Kind::Latin1:
        return bytes.size();
    case Kind::Utf16:
        return wide.size();
    case Kind::Hex:
        return qint64(bytes.size()) * kHexUnitsPerByte;
    }
    return 0;
}

ReceiveStore::ReceiveStore()
    : m_spillDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
{
    m_budget = memoryBudgetFromEnvironment(kDefaultMemoryBudgetBytes);
}

// Defined here because unique_ptr needs the complete SpillWriter to delete it, and the header only
// declares that class.
ReceiveStore::~ReceiveStore() = default;

void ReceiveStore::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_length = 0;
    resetSpill();
}

// The file goes with its blocks; a snapshot still reading it keeps it until it is done.
void ReceiveStore::resetSpill()
{
    // A new generation makes results and cached data of the old file stale. The counters below may
    // be zeroed only because clear() has already emptied the list.
    ++m_generation;
    if (m_writer)
        m_writer->forgetBefore(m_generation);
    m_file.reset();
    m_fullMemory = 0;
    m_writingMemory = 0;
    m_diskBytes = 0;
    m_nextSpill = 0;
    m_spillError = 0;
    m_replaced = false;
    m_cache.fill(Cached{});
}

// The previous block is closed first, since emplace_back may move the list. The returned reference
// holds only until the next block is added. m_length must be up to date on entry, as it becomes
// the block's start.
ReceiveStore::Block &ReceiveStore::startBlock(Kind kind)
{
    if (!m_blocks.empty())
        blockFilled(m_blocks.back());
    // Reserved whole, so appends never copy a block as it grows; the slack of a block that
    // stays short is given back when the next one starts.
    Block &block = m_blocks.emplace_back();
    block.kind = kind;
    block.start = m_length;
    block.id = m_nextId++;
    if (kind == Kind::Utf16)
        block.wide.reserve(qsizetype(kTextBlockUnits));
    else
        block.bytes.reserve(qsizetype(kind == Kind::Hex ? kHexBlockBytes : kTextBlockUnits));
    return block;
}

void ReceiveStore::blockFilled(Block &block)
{
    // Only the last block has room to spare; once another follows it never grows again.
    if (block.where != Where::Memory || block.isMark())
        return;
    // Squeezing comes before counting, so that the amount added here is the amount subtracted
    // later.
    block.bytes.squeeze();
    block.wide.squeeze();
    m_fullMemory += heapOf(block);
}

// Cuts the text to the room in the last block: with 8 units left and 20 units of ASCII, 8 go there
// and 12 into a new block.
void ReceiveStore::appendText(QStringView text)
{
    while (!text.isEmpty()) {
        Block *block = m_blocks.empty() ? nullptr : &m_blocks.back();
        if (block && (block->kind == Kind::Hex || block->length() >= kTextBlockUnits))
            block = nullptr;
        const qint64 room = block ? kTextBlockUnits - block->length() : kTextBlockUnits;
        QStringView chunk = text.first(qsizetype(std::min<qint64>(room, text.size())));
        // A surrogate pair stays in one block when it can.
        if (chunk.size() < text.size() && chunk.size() > 1 && chunk.back().isHighSurrogate())
            chunk.chop(1);
        const bool latin1 = fitsLatin1(chunk);
        if (!block) {
            block = &startBlock(latin1 ? Kind::Latin1 : Kind::Utf16);
        } else if (block->kind == Kind::Latin1 && !latin1) {
            // The block turns to UTF-16 where it stands. Each byte becomes one unit, so its length
            // and the room worked out above still hold; bytes must be read before it is emptied.
            block->wide = QString::fromLatin1(block->bytes);
            block->wide.reserve(qsizetype(kTextBlockUnits));
            block->bytes = QByteArray();
            block->kind = Kind::Utf16;
        }
        if (block->kind == Kind::Latin1) {
            const qsizetype base = block->bytes.size();
            block->bytes.resize(base + chunk.size());
            char *dst = block->bytes.data() + base;
            for (const QChar c : chunk)
                *dst++ = char(c.unicode());
        } else {
            block->wide.append(chunk);
        }
        // Advanced for each chunk, not once at the end, because startBlock takes it as the next
        // block's start.
        m_length += chunk.size();
        text = text.sliced(chunk.size());
    }
    afterAppend();
}

void ReceiveStore::appendLatin1(QByteArrayView text)
{
    while (!text.isEmpty()) {
        Block *block = m_blocks.empty() ? nullptr : &m_blocks.back();
        if (block && (block->kind == Kind::Hex || block->length() >= kTextBlockUnits))
            block = nullptr;
        if (!block)
            block = &startBlock(Kind::Latin1);
        const qint64 room = kTextBlockUnits - block->length();
        const QByteArrayView chunk = text.first(qsizetype(std::min<qint64>(room, text.size())));
        if (block->kind == Kind::Latin1)
            block->bytes.append(chunk);
        else
            block->wide.append(QLatin1String(chunk.data(), chunk.size()));
        m_length += chunk.size();
        text = text.sliced(chunk.size());
    }
    afterAppend();
}

void ReceiveStore::appendHex(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        Block *block = m_blocks.empty() ? nullptr : &m_blocks.back();
        if (block && (block->kind != Kind::Hex || block->bytes.size() >= kHexBlockBytes))
            block = nullptr;
        if (!block)
            block = &startBlock(Kind::Hex);
        // Room is counted in bytes but m_length in units, so 10 bytes take 10 from the block's
        // room and add 30 to the length.
        const qsizetype room = qsizetype(kHexBlockBytes) - block->bytes.size();
        const QByteArrayView chunk = bytes.first(std::min(room, bytes.size()));
        block->bytes.append(chunk);
        m_length += qint64(chunk.size()) * kHexUnitsPerByte;
        bytes = bytes.sliced(chunk.size());
    }
    afterAppend();
}

void ReceiveStore::afterAppend()
{
    // Collecting first frees what has reached the disk and learns of a write error before more is
    // queued. After an error nothing more is queued until resetSpill clears it.
    collectWritten();
    if (m_spillError == 0)
        spillOldest();
    // Dropping starts above twice the budget but aims for the budget itself, so it comes in large
    // steps instead of at each append: with 256 MiB it starts past 512 MiB.
    if (memoryBytes() > 2 * m_budget) {
        const QString reason =
            m_spillError == ENOSPC
#ifdef EDQUOT
                    || m_spillError == EDQUOT
#endif
                ? QStringLiteral("磁盘已满")
                : m_spillError ? QStringLiteral("无法写入磁盘") : QStringLiteral("写入磁盘太慢");
        dropOldest(m_budget, reason);
    }
}

void ReceiveStore::relieveMemory()
{
    collectWritten();
    // Half of the present use is the target when that is below the budget, so content can go even
    // if the budget was never reached.
    dropOldest(std::min(m_budget, memoryBytes() / 2), QStringLiteral("内存不足"));
}

int ReceiveStore::indexOfId(quint64 id) const
{
    // The binary search relies on ids rising along the list. A mark keeps this true by taking over
    // the id of the first block it replaces.
    const auto it = std::lower_bound(m_blocks.begin(), m_blocks.end(), id,
                                     [](const Block &b, quint64 value) { return b.id < value; });
    return it != m_blocks.end() && it->id == id ? int(it - m_blocks.begin()) : -1;
}

void ReceiveStore::collectWritten()
{
    if (!m_writer)
        return;
    for (const SpillWriter::Done &done : m_writer->takeDone()) {
        // A mark can carry the id of a block that was being written. Its state is Memory, so the
        // check below passes it over; dropOldest has already subtracted the memory.
        const int index = done.generation == m_generation ? indexOfId(done.id) : -1;
        if (index < 0 || m_blocks[size_t(index)].where != Where::Writing)
            continue; // given up for a mark meanwhile
        Block &b = m_blocks[size_t(index)];
        const qint64 heap = heapOf(b);
        m_writingMemory -= heap;
        if (done.error != 0) {
            b.where = Where::Memory;
            m_spillError = done.error;
            m_nextSpill = std::min(m_nextSpill, size_t(index));
            continue;
        }
        // The length has to be saved before the buffers are emptied and the state changes, as
        // length() reads one or the other.
        b.diskUnits = b.length();
        b.bytes = QByteArray();
        b.wide = QString();
        b.where = Where::Disk;
        m_fullMemory -= heap;
    }
}

// The oldest full blocks go to the file until what stays in memory fits the budget. The last
// block is never written: it may still grow.
void ReceiveStore::spillOldest()
{
    // The list of blocks stays, so it counts against the budget too.
    const qint64 last = (m_blocks.empty() ? 0 : heapOf(m_blocks.back()))
                        + qint64(m_blocks.capacity() * sizeof(Block));
    // Blocks being written count as gone already, otherwise a slow writer would make each append
    // queue more than needed.
    if (m_fullMemory - m_writingMemory + last <= m_budget)
        return;
    if (!m_file) {
        m_file = m_spillPath.isEmpty() ? SpillFile::inDirectory(m_spillDirectory)
                                       : SpillFile::atPath(m_spillPath);
    }
    if (!m_writer)
        m_writer = std::make_unique<SpillWriter>();
    while (m_fullMemory - m_writingMemory + last > m_budget && m_nextSpill + 1 < m_blocks.size()) {
        Block &b = m_blocks[m_nextSpill++];
        if (b.where != Where::Memory || b.isMark())
            continue;
        b.where = Where::Writing;
        // The place in the file is set aside when the write is queued, and stays counted even if
        // the write fails or its block is dropped.
        b.diskOffset = m_diskBytes;
        m_diskBytes += diskSizeOf(b);
        m_writingMemory += heapOf(b);
        m_writer->write(m_file, m_generation, b.id, b.diskOffset, b.bytes,
                        b.kind == Kind::Utf16 ? b.wide : QString());
    }
}

// The oldest run of blocks still in memory gives way to one mark, until memory is down to the
// target. The newest block always stays.
void ReceiveStore::dropOldest(qint64 targetBytes, const QString &reason)
{
    const size_t count = m_blocks.size();
    size_t first = 0;
    while (first + 1 < count && (m_blocks[first].where == Where::Disk || m_blocks[first].isMark()))
        ++first;
    size_t kept = first;
    qint64 droppedBytes = 0;
    // memoryBytes() falls with m_fullMemory on each round. The run must be unbroken, so it ends at
    // a block on disk or a mark even if the target is not reached.
    while (kept + 1 < count && memoryBytes() > targetBytes && m_blocks[kept].where != Where::Disk
           && !m_blocks[kept].isMark()) {
        Block &b = m_blocks[kept];
        const qint64 heap = heapOf(b);
        m_fullMemory -= heap;
        if (b.where == Where::Writing)
            m_writingMemory -= heap;
        droppedBytes += receivedBytesOf(b);
        ++kept;
    }
    if (kept == first)
        return;
    // A mark just before grows instead of a second one following it.
    if (first > 0 && m_blocks[first - 1].isMark()) {
        --first;
        // The old mark's text and count are absorbed: a mark for 1,000 bytes followed by 500 more
        // becomes one for 1,500.
        droppedBytes += m_blocks[first].droppedBytes;
    }
    const qint64 at = m_blocks[first].start;
    const qint64 removed = m_blocks[kept].start - at;
    // Read before the list changes, while positions and blocks still agree. At position 0 unitAt
    // gives 0.
    const char16_t before = unitAt(at - 1);
    Block mark;
    mark.kind = Kind::Utf16;
    mark.start = at;
    mark.id = m_blocks[first].id;
    mark.droppedBytes = droppedBytes;
    mark.wide = markText(droppedBytes, reason, at == 0 || before == u'\n' || before == u'\r');
    const qint64 inserted = mark.wide.size();
    m_blocks[first] = std::move(mark);
    m_blocks.erase(m_blocks.begin() + qsizetype(first) + 1, m_blocks.begin() + qsizetype(kept));
    // Later blocks move by the difference: 32,768 units replaced by a mark of 30 shift them back
    // by 32,738.
    for (size_t i = first + 1; i < m_blocks.size(); ++i)
        m_blocks[i].start += inserted - removed;
    m_length += inserted - removed;
    // The erase moved indexes down. What lies before first is on disk or a mark, so the search for
    // blocks to spill need not start earlier.
    m_nextSpill = std::min(m_nextSpill, first);
    m_replaced = true;
    // Only the latest replacement is held, so a caller that tracks positions has to take it after
    // each append or relieveMemory call, before another overwrites it.
    m_replacement = Replacement{at, removed, inserted};
}

bool ReceiveStore::takeReplacement(Replacement *replacement)
{
    if (!m_replaced)
        return false;
    m_replaced = false;
    *replacement = m_replacement;
    return true;
}

ReceiveStore::BlockData ReceiveStore::data(int index) const
{
    const Block &b = m_blocks[size_t(index)];
    if (b.where != Where::Disk)
        return {b.bytes, b.wide};
    for (const Cached &cached : m_cache) {
        if (cached.id == b.id && cached.generation == m_generation)
            return cached.data;
    }
    // Slots are reused in turn; the caller's BlockData shares the buffers and outlives its slot.
    // Const calls change the cache here, so the store must not be read from several threads at
    // once.
    Cached &slot = m_cache[m_cacheNext];
    m_cacheNext = (m_cacheNext + 1) % m_cache.size();
    slot = Cached{m_generation, b.id, readBlock(b, m_file.get())};
    return slot.data;
}

int ReceiveStore::blockAt(qint64 position, int hint) const
{
    const int count = blockCount();
    if (count == 0)
        return 0;
    // Tries the hinted block and the one after it. The last block also takes positions at or past
    // its end.
    for (int i = hint; i >= 0 && i < count && i <= hint + 1; ++i) {
        if (m_blocks[size_t(i)].start <= position
            && (position < m_blocks[size_t(i)].end() || i == count - 1))
            return i;
    }
    // The search finds the first block starting after position and steps back one: with starts 0,
    // 32,768 and 65,536, position 40,000 finds the third and returns index 1. A negative position
    // gives 0.
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), position,
                                        [](qint64 p, const Block &b) { return p < b.start; });
    return int(std::max<qsizetype>(0, (after - m_blocks.begin()) - 1));
}

char16_t ReceiveStore::unitAt(qint64 position) const
{
    if (position < 0 || position >= m_length)
        return 0;
    const int index = blockAt(position);
    const Block &b = m_blocks[size_t(index)];
    const BlockData d = data(index);
    const qint64 offset = position - b.start;
    switch (b.kind) {
    case Kind::Latin1:
        return uchar(d.bytes[qsizetype(offset)]);
    case Kind::Utf16:
        return d.wide[qsizetype(offset)].unicode();
    case Kind::Hex:
        // Three units share a byte: offset 7 is unit 1 of byte 2, the second digit of the third
        // byte.
        return hexUnit(uchar(d.bytes[qsizetype(offset / kHexUnitsPerByte)]),
                       int(offset % kHexUnitsPerByte));
    }
    return 0;
}

QString ReceiveStore::mid(qint64 position, qint64 count) const
{
    position = std::clamp<qint64>(position, 0, m_length);
    const qint64 end =
        std::clamp<qint64>(position + std::max<qint64>(count, 0), position, m_length);
    QString out;
    out.reserve(qsizetype(end - position));
    for (int i = blockAt(position); i < blockCount() && m_blocks[size_t(i)].start < end; ++i) {
        const Block &b = m_blocks[size_t(i)];
        const BlockData d = data(i);
        // Positions are cut to this block: mid(32760, 20) takes units 32,760 to 32,767 of a full
        // first text block, then 0 to 11 of the next.
        const qint64 from = std::max(position, b.start) - b.start;
        const qint64 to = std::min(end, b.end()) - b.start;
        switch (b.kind) {
        case Kind::Latin1:
            out.append(QLatin1String(d.bytes.constData() + from, qsizetype(to - from)));
            break;
        case Kind::Utf16:
            out.append(QStringView(d.wide).sliced(qsizetype(from), qsizetype(to - from)));
            break;
        case Kind::Hex:
            appendHexUnits(out, d.bytes, from, to);
            break;
        }
    }
    return out;
}

bool ReceiveStore::equals(QStringView text) const
{
    // Equal lengths also keep the slices below inside text.
    if (text.size() != m_length)
        return false;
    for (int index = 0; index < blockCount(); ++index) {
        const Block &b = m_blocks[size_t(index)];
        const BlockData d = data(index);
        const QStringView part = text.sliced(qsizetype(b.start), qsizetype(b.length()));
        switch (b.kind) {
        case Kind::Latin1:
            if (part.compare(QLatin1String(d.bytes)) != 0)
                return false;
            break;
        case Kind::Utf16:
            if (part.compare(QStringView(d.wide)) != 0)
                return false;
            break;
        case Kind::Hex:
            for (qsizetype i = 0; i < part.size(); ++i) {
                const uchar byte = uchar(d.bytes[i / kHexUnitsPerByte]);
                if (part[i].unicode() != hexUnit(byte, int(i % kHexUnitsPerByte)))
                    return false;
            }
            break;
        }
    }
    return true;
}

qint64 ReceiveStore::memoryBytes() const
{
    // m_fullMemory leaves out the last block, which may still grow, so it is added at its present
    // capacity. Blocks being written count until collectWritten frees them.
    const bool lastInMemory = !m_blocks.empty() && m_blocks.back().where == Where::Memory;
    return m_fullMemory + (lastInMemory ? heapOf(m_blocks.back()) : 0);
}

qint64 ReceiveStore::heapBytes() const
{
    qint64 total = qint64(m_blocks.capacity() * sizeof(Block)) + memoryBytes();
    for (const Cached &cached : m_cache)
        total += heapOf(Block{Kind::Latin1, 0, cached.data.bytes, cached.data.wide});
    return total;
}

ReceiveSnapshot ReceiveStore::snapshot() const
{
    ReceiveSnapshot snapshot;
    // Block data is implicitly shared, so this copies the list but not the content. Blocks being
    // written keep their data in the snapshot, and those on disk are read through the shared file.
    snapshot.m_blocks = m_blocks;
    snapshot.m_file = m_file;
    snapshot.m_length = m_length;
    return snapshot;
}

namespace {

// Text for the file, exactly as encoding the whole text at once gives it: a surrogate pair
// split between blocks comes out whole, and one standing alone as that encoding has it.
class Utf8Sink
{
public:
    Utf8Sink(QIODevice &out, QString *error)
        : m_out(out)
        , m_error(error)
    {
        // An append can start one byte short of a chunk. The largest block to follow is hex at
        // 65,536 * 3 = 196,608 bytes, which fits in the 262,144 spare.
        m_buffer.reserve(qsizetype(kSaveChunkBytes + 4 * ReceiveStore::kHexBlockBytes));
    }

    bool text(QStringView text)
    {
        // The halves D83D and DE00, split between two blocks, are joined here into F0 9F 98 80.
        if (m_pendingHigh && !text.isEmpty() && text.front().isLowSurrogate()) {
            const char16_t pair[] = {m_pendingHigh, text.front().unicode()};
            m_buffer.append(QStringView(pair, 2).toUtf8());
            m_pendingHigh = 0;
            text = text.sliced(1);
        }
        if (text.isEmpty())
            return true;
        flushLone();
        if (text.back().isHighSurrogate()) {
            // Held back until the next block shows whether a low half follows; finish() sends it
            // out if none comes.
            m_pendingHigh = text.back().unicode();
            text.chop(1);
        }
        m_buffer.append(text.toUtf8());
        return flushIfFull();
    }

    bool latin1(QByteArrayView bytes)
    {
        flushLone();
        const bool ascii =
            std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
        // Units from 0x80 up take two bytes in UTF-8, so only pure ASCII can be copied as it is.
        if (!ascii)
            return text(QString::fromLatin1(bytes));
        m_buffer.append(bytes);
        return flushIfFull();
    }

    bool hex(QByteArrayView bytes)
    {
        flushLone();
        const qsizetype base = m_buffer.size();
        m_buffer.resize(base + bytes.size() * kHexUnitsPerByte);
        char *dst = m_buffer.data() + base;
        for (const char c : bytes) {
            *dst++ = char(hexDigit(uchar(c) >> 4));
            *dst++ = char(hexDigit(uchar(c) & 0xF));
            *dst++ = ' ';
        }
        return flushIfFull();
    }

    bool finish()
    {
        // A waiting half enters the buffer, the buffer goes to the device, and only then is the
        // file's own buffer flushed.
        flushLone();
        if (!flush())
            return false;
        auto *file = qobject_cast<QFileDevice *>(&m_out);
        if (file && !file->flush()) {
            *m_error = file->errorString();
            return false;
        }
        return true;
    }

private:
    void flushLone()
    {
        if (m_pendingHigh)
            m_buffer.append(QString(QChar(m_pendingHigh)).toUtf8());
        m_pendingHigh = 0;
    }

    bool flushIfFull() { return m_buffer.size() < kSaveChunkBytes || flush(); }

    bool flush()
    {
        if (!m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size()) {
            *m_error = m_out.errorString();
            return false;
        }
        m_buffer.resize(0);
        return true;
    }

    QIODevice &m_out;
    QString *m_error;
    QByteArray m_buffer;
    char16_t m_pendingHigh = 0;
};

} // namespace

bool ReceiveSnapshot::writeUtf8(QIODevice &out, const std::function<bool(qint64)> &progress,
                                QString *error) const
{
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    Utf8Sink sink(out, error);
    try {
        for (const ReceiveStore::Block &b : m_blocks) {
            // One block at a time is read back, without the store's cache, so saving a long
            // history needs little memory.
            const ReceiveStore::BlockData d = readBlock(b, m_file.get());
            bool ok = true;
            switch (b.kind) {
            case ReceiveStore::Kind::Latin1:
                ok = sink.latin1(d.bytes);
                break;
            case ReceiveStore::Kind::Utf16:
                ok = sink.text(d.wide);
                break;
            case ReceiveStore::Kind::Hex:
                ok = sink.hex(d.bytes);
                break;
            }
            if (!ok)
                return false;
            // The count is of units given to the sink, some of which may still be in its buffer. A
            // stop here returns false with error empty, unlike a failure.
            if (progress && !progress(b.end()))
                return false;
        }
        return sink.finish();
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("内存不足");
        return false;
    }
}

} // namespace ostrel
