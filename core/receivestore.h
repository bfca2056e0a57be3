#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace ostrel {

class ReceiveSnapshot;
class SpillFile;
class SpillWriter;

// Everything the receive box holds since it was last emptied, in the order it came: decoded
// text, and hex-mode data as the bytes received. Positions and lengths count UTF-16 units of
// the text as shown and copied, in which a hex byte is the three units "XX ".
//
// The newest content stays in memory up to a budget; full blocks beyond it move to a private
// file and are read back when they are needed. Should that file fail, the newest content stays
// in memory up to twice the budget and the oldest gives way to a one-line mark that says so.
class ReceiveStore
{
public:
    enum class Kind : quint8 { Latin1, Utf16, Hex };
    enum class Where : quint8 { Memory, Writing, Disk };

    // Storage comes in blocks of bounded size: an append touches only the last block and never
    // moves or rewrites what came before, and text that fits in Latin-1 takes a byte a unit.
    struct Block
    {
        Kind kind = Kind::Latin1;
        qint64 start = 0; // position of the block's first unit
        QByteArray bytes; // Latin-1 text, or hex-mode bytes
        QString wide;     // text with characters beyond Latin-1
        // Where the data is; bytes and wide are empty once it is on disk: see data().
        Where where = Where::Memory;
        quint64 id = 0;           // grows with every block, so a written one is found again
        qint64 diskUnits = 0;     // the length, once on disk
        qint64 diskOffset = -1;   // where it lies in the spill file
        qint64 droppedBytes = -1; // a mark for this many bytes given up

        qint64 length() const;
        qint64 end() const { return start + length(); }
        bool isMark() const { return droppedBytes >= 0; }
    };

    // A block's data, wherever it lies; shared, so cheap to keep while it is used.
    struct BlockData
    {
        QByteArray bytes;
        QString wide;
    };

    // Content given up for a mark: the units [at, at + removed) are now inserted units long, and
    // every position after them moved by the difference.
    struct Replacement
    {
        qint64 at = 0;
        qint64 removed = 0;
        qint64 inserted = 0;
    };

    static constexpr qint64 kTextBlockUnits = 32 * 1024;
    static constexpr qint64 kHexBlockBytes = 64 * 1024;
    static constexpr qint64 kDefaultMemoryBudgetBytes = 256 * 1024 * 1024;

    // The budget comes from OSTREL_RECEIVE_MEMORY_MIB when that is set, and the file goes to
    // the user's cache directory.
    ReceiveStore();
    ~ReceiveStore();
    ReceiveStore(const ReceiveStore &) = delete;
    ReceiveStore &operator=(const ReceiveStore &) = delete;

    void setMemoryBudget(qint64 bytes) { m_budget = std::max<qint64>(bytes, 1); }
    qint64 memoryBudget() const { return m_budget; }
    // Where the next spill file is made; for tests, an existing file can be written instead,
    // which stays where it is.
    void setSpillDirectory(const QString &directory) { m_spillDirectory = directory; }
    void setSpillPath(const QString &path) { m_spillPath = path; }

    qint64 length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }

    void clear();
    void appendText(QStringView text);
    // Text that is Latin-1 already, as the bytes: no pass to narrow it.
    void appendLatin1(QByteArrayView text);
    void appendHex(QByteArrayView bytes);

    char16_t unitAt(qint64 position) const;
    QString mid(qint64 position, qint64 count) const;
    QString text() const { return mid(0, m_length); }
    bool equals(QStringView text) const;

    int blockCount() const { return int(m_blocks.size()); }
    const Block &block(int index) const { return m_blocks[size_t(index)]; }
    // Read back from the file for a block on disk; the last few are kept.
    BlockData data(int index) const;
    // The block that holds position; walks go forward, so `hint` and the block after it are
    // tried before a search.
    int blockAt(qint64 position, int hint = 0) const;

    // What the content holds on the heap, allocator overhead estimated.
    qint64 heapBytes() const;
    // Of that, the blocks' data in memory; and what lies in the file.
    qint64 memoryBytes() const;
    qint64 diskBytes() const { return m_diskBytes; }

    // Frees the memory of blocks that are now on disk; every append does it too.
    void takeWritten() { collectWritten(); }
    // The system's error number once the file failed, else 0.
    int spillError() const { return m_spillError; }

    // After an allocation failed: gives up the oldest content in memory, for a mark.
    void relieveMemory();
    // The content given up since last asked, if any.
    bool takeReplacement(Replacement *replacement);

    // The content as it is now, to read on any thread while this store goes on.
    ReceiveSnapshot snapshot() const;

private:
    Block &startBlock(Kind kind);
    void blockFilled(Block &block);
    void afterAppend();
    void collectWritten();
    void spillOldest();
    void dropOldest(qint64 targetBytes, const QString &reason);
    int indexOfId(quint64 id) const;
    void resetSpill();

    std::vector<Block> m_blocks;
    qint64 m_length = 0;

    qint64 m_budget = kDefaultMemoryBudgetBytes;
    QString m_spillDirectory;
    QString m_spillPath;
    std::unique_ptr<SpillWriter> m_writer;
    std::shared_ptr<SpillFile> m_file;
    quint64 m_generation = 1;
    quint64 m_nextId = 1;
    qint64 m_fullMemory = 0;    // data of the full blocks in memory
    qint64 m_writingMemory = 0; // of that, what is being written
    qint64 m_diskBytes = 0;     // the file's end
    size_t m_nextSpill = 0;     // no block before this one is in memory and waiting
    int m_spillError = 0;       // the system's error number once the file failed
    bool m_replaced = false;
    Replacement m_replacement;

    struct Cached
    {
        quint64 generation = 0;
        quint64 id = 0;
        BlockData data;
    };
    mutable std::array<Cached, 8> m_cache;
    mutable size_t m_cacheNext = 0;
};

// The receive history as it was at one moment, kept whole while the store goes on.
class ReceiveSnapshot
{
public:
    qint64 length() const { return m_length; }
    // Exactly the text that copying all of it gives, as UTF-8, written in chunks. progress gets
    // the units written so far and stops the writing when it returns false.
    bool writeUtf8(QIODevice &out, const std::function<bool(qint64)> &progress,
                   QString *error) const;

private:
    friend class ReceiveStore;
    friend class HistoryText;
    std::vector<ReceiveStore::Block> m_blocks;
    std::shared_ptr<SpillFile> m_file;
    qint64 m_length = 0;
};

} // namespace ostrel
