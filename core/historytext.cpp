/*
 * Hands a range of a history snapshot to a callback as consecutive UTF-16 pieces, without building
 * the whole text. The range is split at block boundaries, and each block's part is read from
 * memory or the spill file and converted where its kind needs it. Two results stay apart
 * throughout: a false return means the data could not be read, while a callback that wants no more
 * only ends the walk.
 */
#include "core/historytext.h"

#include "core/hexrender.h"
#include "core/receivespill.h"

#include <algorithm>

namespace ostrel {

namespace {

// Units handed over at a time for the kinds that are turned into UTF-16 on the way: small
// enough to stay in the cache, large enough that each call is cheap against the scan.
constexpr qint64 kPieceUnits = 16 * 1024;
// Rounded down so that a full piece of rendered bytes fits the unit buffer: at three units a byte,
// 5461 bytes make 16383 of its 16384 units.
constexpr qint64 kPieceBytes = kPieceUnits / kHexUnitsPerByte;

using Block = ReceiveStore::Block;
using Kind = ReceiveStore::Kind;

} // namespace

// One read's walk over the blocks, with the buffers it reuses from block to block.
class HistoryText::Reader
{
public:
    // The callback is held by reference, so it must outlive the reader.
    Reader(const SpillFile *file, const std::function<bool(QStringView)> &take)
        : m_file(file)
        , m_take(take)
    {
        // Sized once for the largest piece. Each piece overwrites the one before, so a view into
        // this buffer is good only during the callback.
        m_units.resize(qsizetype(kPieceUnits));
    }

    // The block's units [from, to); false when they can't be read back.
    bool block(const Block &b, qint64 from, qint64 to);
    bool more() const { return m_more; }

private:
    bool give(QStringView piece)
    {
        m_more = m_take(piece);
        return m_more;
    }
    // The block's bytes [from, to), from memory or from the file.
    bool bytes(const Block &b, qint64 from, qint64 to, const char **data);
    void latin1(const char *data, qint64 count);
    void hex(const char *data, qint64 firstByte, qint64 lastByte, qint64 from, qint64 to);
    bool utf16(const Block &b, qint64 from, qint64 to);

    const SpillFile *m_file = nullptr;
    const std::function<bool(QStringView)> &m_take;
    QString m_units;
    QByteArray m_disk;
    bool m_more = true;
};

bool HistoryText::Reader::block(const Block &b, qint64 from, qint64 to)
{
    const char *data = nullptr;
    switch (b.kind) {
    case Kind::Latin1:
        if (!bytes(b, from, to, &data))
            return false;
        latin1(data, to - from);
        return true;
    case Kind::Utf16:
        return utf16(b, from, to);
    case Kind::Hex: {
        const qint64 firstByte = from / kHexUnitsPerByte;
        // Rounded up so that a byte only partly in the range is fetched too: units [4, 8) need
        // bytes 1 and 2, so firstByte is 1 and lastByte is 3.
        const qint64 lastByte = (to + kHexUnitsPerByte - 1) / kHexUnitsPerByte;
        if (!bytes(b, firstByte, lastByte, &data))
            return false;
        hex(data, firstByte, lastByte, from, to);
        return true;
    }
    }
    return true;
}

// The pointer set for a block on disk leads into m_disk and holds only until the next call.
// Without a file, such a block counts as unreadable.
bool HistoryText::Reader::bytes(const Block &b, qint64 from, qint64 to, const char **data)
{
    if (b.where != ReceiveStore::Where::Disk) {
        *data = b.bytes.constData() + from;
        return true;
    }
    m_disk.resize(qsizetype(to - from));
    *data = m_disk.constData();
    return m_file && m_file->read(b.diskOffset + from, m_disk.data(), to - from);
}

void HistoryText::Reader::latin1(const char *data, qint64 count)
{
    auto *units = reinterpret_cast<char16_t *>(m_units.data());
    for (qint64 at = 0; at < count && m_more; at += kPieceUnits) {
        const qint64 n = std::min(kPieceUnits, count - at);
        for (qint64 i = 0; i < n; ++i)
            units[i] = uchar(data[at + i]);
        give(QStringView(units, qsizetype(n)));
    }
}

// Bytes [firstByte, lastByte) of the block are at data; of their rendering, the block's units
// [from, to) are handed over.
void HistoryText::Reader::hex(const char *data, qint64 firstByte, qint64 lastByte, qint64 from,
                              qint64 to)
{
    auto *units = reinterpret_cast<char16_t *>(m_units.data());
    for (qint64 byte = firstByte; byte < lastByte && m_more; byte += kPieceBytes) {
        const qint64 n = std::min(kPieceBytes, lastByte - byte);
        char16_t *dst = units;
        for (qint64 i = 0; i < n; ++i) {
            const uchar c = uchar(data[byte - firstByte + i]);
            *dst++ = hexDigit(c >> 4);
            *dst++ = hexDigit(c & 0xF);
            *dst++ = u' ';
        }
        const qint64 start = byte * kHexUnitsPerByte;
        // Whole bytes are rendered, then units outside the range are trimmed off. For units [4, 8)
        // the rendering starts at unit 3, so the view skips one unit and takes four.
        const qint64 begin = std::max(from, start);
        const qint64 end = std::min(to, start + n * kHexUnitsPerByte);
        give(QStringView(units + (begin - start), qsizetype(end - begin)));
    }
}

bool HistoryText::Reader::utf16(const Block &b, qint64 from, qint64 to)
{
    if (b.where != ReceiveStore::Where::Disk) {
        // Units in memory need no conversion, so they go out as one piece of any length, straight
        // from the block.
        give(QStringView(b.wide).sliced(qsizetype(from), qsizetype(to - from)));
        return true;
    }
    // Offsets in the file count bytes while from and to count units, so unit 100 lies 200 bytes
    // into the block.
    const qint64 unitBytes = qint64(sizeof(char16_t));
    // Pieces already handed over stay delivered if a later read fails.
    for (qint64 at = from; at < to && m_more; at += kPieceUnits) {
        const qint64 n = std::min(kPieceUnits, to - at);
        if (!m_file
            || !m_file->read(b.diskOffset + at * unitBytes,
                             reinterpret_cast<char *>(m_units.data()), n * unitBytes))
            return false;
        give(QStringView(m_units).first(qsizetype(n)));
    }
    return true;
}

HistoryText::HistoryText(ReceiveSnapshot snapshot)
    : m_snapshot(std::move(snapshot))
{}

bool HistoryText::read(qint64 from, qint64 to,
                       const std::function<bool(QStringView piece)> &take) const
{
    const std::vector<Block> &blocks = m_snapshot.m_blocks;
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_snapshot.length());
    // Finds the first block that starts after from, then steps back to the one holding it: with
    // blocks at 0, 100 and 250, from 120 finds 250 and steps back to 100.
    auto it = std::upper_bound(blocks.begin(), blocks.end(), from,
                               [](qint64 p, const Block &b) { return p < b.start; });
    if (it != blocks.begin())
        --it;
    Reader reader(m_snapshot.m_file.get(), take);
    for (; it != blocks.end() && it->start < to && reader.more(); ++it) {
        const qint64 begin = std::max(from, it->start);
        const qint64 end = std::min(to, it->end());
        if (begin < end && !reader.block(*it, begin - it->start, end - it->start))
            return false;
    }
    // Also reached when the callback stopped early, since that is no read failure.
    return true;
}

} // namespace ostrel
