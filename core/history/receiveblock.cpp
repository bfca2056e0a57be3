/*
 * Measures blocks and finds them: what a stretch of units came to as received, what a block takes
 * on the heap or in the file, and which block a position falls in. It also words the notices that
 * stand for lost content.
 */
#include "core/history/receiveblock.h"

#include "core/files/systemreason.h"
#include "core/text/codepoints.h"
#include "core/texts.h"

#include <algorithm>

namespace ostrel {

namespace {

constexpr qint64 kAllocationOverheadBytes = 32;

qint64 utf8Bytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

qint64 Latin1Units::receivedBytes(qint64 from, qint64 to) const
{
    // A byte each, and one more for each beyond ASCII; boards mostly print ASCII.
    qint64 total = to - from;
    // Each pass skips a run of ASCII and stops at a byte beyond it or at the end, where nothing is
    // added. "aéb" starts at 3 and gains one at é, so 4.
    for (qint64 i = from; i < to; ++i) {
        i += asciiPrefix(QByteArrayView(data + i, qsizetype(to - i)));
        total += i < to;
    }
    return total;
}

qint64 Utf16Units::receivedBytes(qint64 from, qint64 to) const
{
    qint64 total = 0;
    codepoints::forEach(view().sliced(qsizetype(from), qsizetype(to - from)), [&](char32_t c, int) {
        total += utf8Bytes(c);
        return true;
    });
    return total;
}

bool HexUnits::equals(QStringView text) const
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() != (*this)(i))
            return false;
    }
    return true;
}

size_t blockIndexAt(const std::vector<ReceiveBlock> &blocks, qint64 position)
{
    // This is the first block starting after position, so the one before it is wanted. With starts
    // 0, 100 and 250, position 100 finds index 2 and returns 1. An empty list also returns 0,
    // which is then no valid index.
    const auto after =
        std::upper_bound(blocks.begin(), blocks.end(), position,
                         [](qint64 p, const ReceiveBlock &b) { return p < b.start; });
    return size_t(std::max<std::ptrdiff_t>(0, (after - blocks.begin()) - 1));
}

qint64 heapBytesOf(const QByteArray &bytes, const QString &utf16, const QByteArray &times)
{
    // Capacity counts, not size, so squeezing a block changes its figure: take it from a total
    // with the same capacities it was added with.
    qint64 total = 0;
    if (bytes.capacity() > 0)
        total += bytes.capacity() + kAllocationOverheadBytes;
    if (times.capacity() > 0)
        total += times.capacity() + kAllocationOverheadBytes;
    if (utf16.capacity() > 0)
        total += qint64(utf16.capacity()) * 2 + kAllocationOverheadBytes;
    return total;
}

qint64 ReceiveBlock::heapBytes() const
{
    return heapBytesOf(bytes, utf16, times.bytes());
}

qint64 ReceiveBlock::diskBytes() const
{
    // Measures the arrays in memory, so ask before they are emptied for a block on disk.
    return visit([](auto u) { return u.diskBytes(); });
}

QString dropNoticeText(qint64 bytes, const QString &reason)
{
    return texts::dropNotice(bytes, reason);
}

QString unreadableReason(qint64 bytes, int error)
{
    return texts::unreadableReason(bytes, errnoReason(error));
}

QString unreadableNoticeText(qint64 bytes, int error)
{
    return QLatin1Char('[') + unreadableReason(bytes, error) + QStringLiteral("]\n");
}

} // namespace ostrel
