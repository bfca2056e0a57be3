#pragma once

#include "core/history/receiveblock.h"
#include "core/history/receivespill.h"

#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace ostrel {

class SpillFile;
class SpillWriter;

// Content given up for a drop notice: the units [at, at + removed) are now inserted units
// long, and every position after them moved by the difference.
struct ReceiveReplacement
{
    qint64 at = 0;
    qint64 removed = 0;
    qint64 inserted = 0;
};

// Two replacements one after the other as one: what either touched, before and after both.
ReceiveReplacement merged(const ReceiveReplacement &first, const ReceiveReplacement &second);

// Where the receive history keeps what does not fit in memory, and how much it may keep.
struct ReceiveStoreOptions
{
    static constexpr qint64 kDefaultMemoryBudgetBytes = 256 * 1024 * 1024;

    qint64 memoryBudgetBytes = kDefaultMemoryBudgetBytes;
    // Where the spill file is made, the user's cache directory when neither is given...
    QString spillDirectory;
    // ...unless this names an existing file to write instead, which stays where it is.
    QString spillPath;
    SpillHooks spillHooks;
};

// Keeps the receive history's blocks within the memory budget: the oldest full blocks move to
// the spill file, and when the file fails they give way to a one-line drop notice, so that
// the newest content stays in memory up to twice the budget.
class ReceiveBudget
{
public:
    ReceiveBudget(std::vector<ReceiveBlock> &blocks, qint64 &length,
                  const ReceiveStoreOptions &options);
    ~ReceiveBudget();
    ReceiveBudget(const ReceiveBudget &) = delete;
    ReceiveBudget &operator=(const ReceiveBudget &) = delete;

    void setBudget(qint64 bytes) { m_budget = std::max<qint64>(bytes, 1); }
    qint64 budget() const { return m_budget; }
    void setSpillDirectory(const QString &directory) { m_options.spillDirectory = directory; }

    // The blocks were emptied: the file goes with them.
    void reset();
    // A block that will never grow again.
    void blockFilled(ReceiveBlock &block);
    void afterAppend();
    // After an allocation failed: gives up the oldest content in memory.
    void relieveMemory();
    // Frees the memory of blocks that are now on disk.
    void collectWritten();

    // The blocks' data in memory, with what only the writer still holds.
    qint64 memoryBytes() const;
    qint64 writerBytes() const;
    qint64 diskBytes() const { return m_diskBytes; }
    int spillError() const { return m_spillError; }
    const std::shared_ptr<SpillFile> &file() const { return m_file; }
    // Grows on every reset, so that what was read from an earlier file is never taken again.
    quint64 generation() const { return m_generation; }
    bool takeReplacement(ReceiveReplacement *replacement);
    // The block with this id could not be read back: it gives way to a notice that says so.
    void replaceUnreadable(quint64 id, int error);

private:
    void spillOldest();
    bool mayTrySpill() const;
    void spillFailed(quint64 id, int error);
    void spillResumed();
    void dropOldest(qint64 targetBytes, const QString &reason);
    size_t extendToLineEnd(size_t kept, qint64 *droppedBytes);
    qint64 blockMemoryBytes() const;
    void replaceByNotice(size_t first, size_t kept, qint64 droppedBytes, const QString &reason);
    void replaceRange(size_t first, size_t kept, ReceiveBlock notice);
    char16_t unitBefore(size_t index) const;
    int indexOfId(quint64 id) const;
    QString dropReason() const;

    std::vector<ReceiveBlock> &m_blocks;
    qint64 &m_length;
    ReceiveStoreOptions m_options;
    qint64 m_budget = ReceiveStoreOptions::kDefaultMemoryBudgetBytes;
    std::unique_ptr<SpillWriter> m_writer;
    std::shared_ptr<SpillFile> m_file;
    quint64 m_generation = 1;
    qint64 m_fullMemory = 0;    // data of the full blocks in memory
    qint64 m_writingMemory = 0; // of that, what is being written
    qint64 m_diskBytes = 0;     // the file's end
    size_t m_nextSpill = 0;     // no block before this one is in memory and waiting
    int m_spillError = 0;       // the system's error number once the file failed
    // After a failure one block at a time is tried again, less often while it keeps failing.
    using SteadyClock = std::chrono::steady_clock;
    SteadyClock::time_point m_retryAt;
    SteadyClock::duration m_retryAfter{};
    quint64 m_probeId = 0; // the block that tries, 0 while none is on its way
    bool m_replaced = false;
    ReceiveReplacement m_replacement;
};

} // namespace ostrel
