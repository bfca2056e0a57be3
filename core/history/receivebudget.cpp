#include "core/history/receivebudget.h"

#include "core/history/blockrelease.h"
#include "core/history/droplineend.h"
#include "core/history/receivespill.h"
#include "core/texts.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace ostrel {

namespace {

// A disk that was full may have room again, a folder that could not be made may be made now.
constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLongestRetry{4};
// A drop that cut a line goes on to its end when it is this close: what is left of a line,
// shown as a line of its own, would read as data.
constexpr qint64 kDropToLineEndBytes = 64 * 1024;

// A notice stands on a line of its own.
QString onOwnLine(const QString &line, char16_t before)
{
    const bool ownLine = before == 0 || before == u'\n' || before == u'\r';
    return ownLine ? line : QLatin1Char('\n') + line;
}

} // namespace

ReceiveReplacement merged(const ReceiveReplacement &first, const ReceiveReplacement &second)
{
    const qint64 from = std::min(first.at, second.at);
    const qint64 to = std::max(first.at + first.inserted, second.at + second.removed);
    return ReceiveReplacement{from, to - first.inserted + first.removed - from,
                              to - second.removed + second.inserted - from};
}

ReceiveBudget::ReceiveBudget(std::vector<ReceiveBlock> &blocks, qint64 &length,
                             const ReceiveStoreOptions &options)
    : m_blocks(blocks)
    , m_length(length)
    , m_options(options)
{
    setBudget(options.memoryBudgetBytes);
}

ReceiveBudget::~ReceiveBudget() = default;

// A snapshot still reading the old file keeps it until it is done.
void ReceiveBudget::reset()
{
    ++m_generation;
    if (m_writer)
        m_writer->forgetBefore(m_generation);
    m_file.reset();
    m_fullMemory = 0;
    m_writingMemory = 0;
    m_diskBytes = 0;
    m_nextSpill = 0;
    m_spillError = 0;
    m_probeId = 0;
    m_replaced = false;
}

void ReceiveBudget::blockFilled(ReceiveBlock &block)
{
    // Only the last block has room to spare; once another follows it never grows again.
    if (!block.inMemory())
        return;
    block.bytes.squeeze();
    block.utf16.squeeze();
    block.times.squeeze();
    // Counted now, a block at a time, so that neither a drop nor a spill has to count.
    block.received = block.receivedBytes();
    m_fullMemory += block.heapBytes();
}

QString ReceiveBudget::dropReason() const
{
    if (m_spillError == ENOSPC)
        return texts::kReasonDiskFull;
#ifdef EDQUOT
    if (m_spillError == EDQUOT)
        return texts::kReasonDiskFull;
#endif
    return m_spillError ? texts::kDiskWriteFailedReason : texts::kDiskTooSlowReason;
}

void ReceiveBudget::afterAppend()
{
    collectWritten();
    if (mayTrySpill())
        spillOldest();
    if (memoryBytes() > 2 * m_budget)
        dropOldest(m_budget, dropReason());
}

void ReceiveBudget::relieveMemory()
{
    collectWritten();
    dropOldest(std::min(m_budget, memoryBytes() / 2), texts::kOutOfMemoryReason);
}

int ReceiveBudget::indexOfId(quint64 id) const
{
    const auto it =
        std::lower_bound(m_blocks.begin(), m_blocks.end(), id,
                         [](const ReceiveBlock &b, quint64 value) { return b.id < value; });
    return it != m_blocks.end() && it->id == id ? int(it - m_blocks.begin()) : -1;
}

void ReceiveBudget::collectWritten()
{
    if (!m_writer)
        return;
    for (const SpillWriter::Done &done : m_writer->takeDone()) {
        if (done.generation != m_generation)
            continue;
        if (done.error != 0)
            spillFailed(done.id, done.error);
        else if (done.id == m_probeId || m_probeId == 0)
            spillResumed();
        const int index = indexOfId(done.id);
        if (index < 0 || m_blocks[size_t(index)].where != BlockWhere::Writing)
            continue; // given up for a notice meanwhile
        ReceiveBlock &b = m_blocks[size_t(index)];
        const qint64 heap = b.heapBytes();
        m_writingMemory -= heap;
        if (done.error != 0) {
            b.where = BlockWhere::Memory;
            m_nextSpill = std::min(m_nextSpill, size_t(index));
            continue;
        }
        b.diskUnits = b.length();
        b.bytes = QByteArray();
        b.utf16 = QString();
        b.times = ReadTimes();
        b.where = BlockWhere::Disk;
        m_fullMemory -= heap;
    }
}

bool ReceiveBudget::mayTrySpill() const
{
    return m_spillError == 0 || (m_probeId == 0 && SteadyClock::now() >= m_retryAt);
}

void ReceiveBudget::spillResumed()
{
    m_spillError = 0;
    m_probeId = 0;
}

void ReceiveBudget::spillFailed(quint64 id, int error)
{
    const bool first = m_spillError == 0;
    if (!first && id != m_probeId)
        return; // one of those already on their way when the first failed
    m_retryAfter = first ? SteadyClock::duration(kFirstRetry)
                         : std::min<SteadyClock::duration>(2 * m_retryAfter, kLongestRetry);
    m_retryAt = SteadyClock::now() + m_retryAfter;
    m_spillError = error;
    m_probeId = 0;
}

// The oldest full blocks go to the file until what stays in memory fits the budget. The last
// block is never written: it may still grow.
void ReceiveBudget::spillOldest()
{
    // The list of blocks stays, so it counts against the budget too.
    const qint64 last = (m_blocks.empty() ? 0 : m_blocks.back().heapBytes())
                        + qint64(m_blocks.capacity() * sizeof(ReceiveBlock));
    if (m_fullMemory - m_writingMemory + last <= m_budget)
        return;
    if (m_spillError != 0 && m_file && !m_file->isOpen())
        m_file.reset(); // nothing was ever written to it
    if (!m_file) {
        const SpillHooks &hooks = m_options.spillHooks;
        m_file = m_options.spillPath.isEmpty()
                     ? SpillFile::inDirectory(m_options.spillDirectory, hooks)
                     : SpillFile::atPath(m_options.spillPath, hooks);
    }
    if (!m_writer)
        m_writer = std::make_unique<SpillWriter>();
    while (m_fullMemory - m_writingMemory + last > m_budget && m_nextSpill + 1 < m_blocks.size()) {
        ReceiveBlock &b = m_blocks[m_nextSpill++];
        if (!b.inMemory())
            continue;
        b.where = BlockWhere::Writing;
        b.diskOffset = m_diskBytes;
        b.diskTimes = b.times.bytes().size();
        m_diskBytes += b.diskBytes() + b.diskTimes;
        m_writingMemory += b.heapBytes();
        m_writer->write(m_file, m_generation, b.id, b.diskOffset, b.bytes,
                        b.kind == BlockKind::Utf16 ? b.utf16 : QString(), b.times.bytes());
        if (m_spillError != 0) {
            m_probeId = b.id;
            return;
        }
    }
}

// The oldest run of blocks still in memory gives way to one notice, until memory is down to
// the target. The newest block always stays.
void ReceiveBudget::dropOldest(qint64 targetBytes, const QString &reason)
{
    const size_t count = m_blocks.size();
    size_t first = 0;
    while (first + 1 < count
           && (m_blocks[first].where == BlockWhere::Disk || m_blocks[first].isNotice()))
        ++first;
    size_t kept = first;
    qint64 droppedBytes = 0;
    qint64 memory = memoryBytes();
    while (kept + 1 < count && memory > targetBytes && m_blocks[kept].where != BlockWhere::Disk
           && !m_blocks[kept].isNotice()) {
        ReceiveBlock &b = m_blocks[kept];
        const qint64 heap = b.heapBytes();
        m_fullMemory -= heap;
        if (b.where == BlockWhere::Writing)
            m_writingMemory -= heap;
        memory -= heap;
        droppedBytes += b.receivedBytes();
        ++kept;
    }
    if (kept == first)
        return;
    kept = extendToLineEnd(kept, &droppedBytes);
    // Still waiting to be written, their data goes now, not when the writer gets to them.
    if (m_writer)
        m_writer->forget(m_generation, m_blocks[first].id, m_blocks[kept - 1].id);
    replaceByNotice(first, kept, droppedBytes, reason);
}

// The drop goes on to a line end close after it, in blocks that are in memory.
size_t ReceiveBudget::extendToLineEnd(size_t kept, qint64 *droppedBytes)
{
    const DropLineEnd end = findDropLineEnd(m_blocks, kept, kDropToLineEndBytes);
    if (!end.found)
        return kept;
    // None of them is the newest, which is not counted in full memory.
    for (size_t i = 0; i < end.wholeBlocks; ++i)
        m_fullMemory -= m_blocks[kept++].heapBytes();
    if (end.units > 0) {
        ReceiveBlock &b = m_blocks[kept];
        const bool growing = kept + 1 == m_blocks.size();
        const qint64 heap = b.heapBytes();
        dropBlockHead(b, end.units, growing);
        if (!growing)
            m_fullMemory += b.heapBytes() - heap;
    }
    *droppedBytes += end.receivedBytes;
    return kept;
}

char16_t ReceiveBudget::unitBefore(size_t index) const
{
    if (index == 0)
        return 0;
    const ReceiveBlock &b = m_blocks[index - 1];
    const BlockData d = readBlock(b, m_file.get(), ReadTimesToo::No);
    if (d.error != 0)
        return 0;
    return visitUnits(b.kind, d.bytes, d.utf16,
                      [](const auto &units) { return units(units.length() - 1); });
}

// The blocks [first, kept) give way to one notice; a drop notice just before grows instead of
// a second one following it.
void ReceiveBudget::replaceByNotice(size_t first, size_t kept, qint64 droppedBytes,
                                    const QString &reason)
{
    if (first > 0 && m_blocks[first - 1].isNotice() && !m_blocks[first - 1].unreadable) {
        --first;
        droppedBytes += m_blocks[first].noticeBytes;
    }
    ReceiveBlock notice;
    notice.noticeBytes = droppedBytes;
    notice.utf16 = onOwnLine(dropNoticeText(droppedBytes, reason), unitBefore(first));
    replaceRange(first, kept, std::move(notice));
}

void ReceiveBudget::replaceUnreadable(quint64 id, int error)
{
    size_t first = size_t(indexOfId(id));
    if (first >= m_blocks.size() || m_blocks[first].where != BlockWhere::Disk)
        return;
    const size_t kept = first + 1;
    qint64 bytes = m_blocks[first].receivedBytes();
    if (first > 0 && m_blocks[first - 1].unreadable) {
        --first;
        bytes += m_blocks[first].noticeBytes;
    }
    ReceiveBlock notice;
    notice.noticeBytes = bytes;
    notice.unreadable = true;
    notice.utf16 = onOwnLine(unreadableNoticeText(bytes, error), unitBefore(first));
    replaceRange(first, kept, std::move(notice));
}

// The blocks [first, kept) become the one notice, and what follows moves.
void ReceiveBudget::replaceRange(size_t first, size_t kept, ReceiveBlock notice)
{
    const qint64 at = m_blocks[first].start;
    const qint64 removed = (kept < m_blocks.size() ? m_blocks[kept].start : m_length) - at;
    notice.kind = BlockKind::Utf16;
    notice.start = at;
    notice.id = m_blocks[first].id;
    const qint64 inserted = notice.utf16.size();
    releaseInBackground(
        std::vector<ReceiveBlock>(std::make_move_iterator(m_blocks.begin() + qsizetype(first)),
                                  std::make_move_iterator(m_blocks.begin() + qsizetype(kept))),
        nullptr, TrimHeap::No);
    m_blocks[first] = std::move(notice);
    m_blocks.erase(m_blocks.begin() + qsizetype(first) + 1, m_blocks.begin() + qsizetype(kept));
    for (size_t i = first + 1; i < m_blocks.size(); ++i)
        m_blocks[i].start += inserted - removed;
    m_length += inserted - removed;
    m_nextSpill = std::min(m_nextSpill, first);
    const ReceiveReplacement replacement{at, removed, inserted};
    m_replacement = m_replaced ? merged(m_replacement, replacement) : replacement;
    m_replaced = true;
}

bool ReceiveBudget::takeReplacement(ReceiveReplacement *replacement)
{
    if (!m_replaced)
        return false;
    m_replaced = false;
    *replacement = m_replacement;
    return true;
}

qint64 ReceiveBudget::blockMemoryBytes() const
{
    const bool lastInMemory = !m_blocks.empty() && m_blocks.back().where == BlockWhere::Memory;
    return m_fullMemory + (lastInMemory ? m_blocks.back().heapBytes() : 0);
}

qint64 ReceiveBudget::writerBytes() const
{
    return m_writer ? m_writer->heldBytes() : 0;
}

qint64 ReceiveBudget::memoryBytes() const
{
    // What waits to be written is shared with its block, unless the block was given up.
    return blockMemoryBytes() + std::max<qint64>(0, writerBytes() - m_writingMemory);
}

} // namespace ostrel
