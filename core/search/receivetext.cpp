#include "core/search/receivetext.h"

#include "core/text/hexrender.h"

#include <algorithm>

namespace ostrel {

namespace {

// Units handed over at a time for the kinds that are turned into UTF-16 on the way: small
// enough to stay in the cache, large enough that each call is cheap against the scan.
constexpr qint64 kPieceUnits = 16 * 1024;
constexpr qint64 kPieceBytes = kPieceUnits / kHexUnitsPerByte;

} // namespace

// One read's walk over the blocks, with the buffer it reuses from block to block.
class ReceiveText::Reader
{
public:
    explicit Reader(const std::function<bool(QStringView)> &take)
        : m_take(take)
    {
        m_units.resize(qsizetype(kPieceUnits));
    }

    bool more() const { return m_more; }
    // Hands over the units [from, to) of a block's data.
    void units(const Utf16Units &units, qint64 from, qint64 to)
    {
        give(units.view().sliced(qsizetype(from), qsizetype(to - from)));
    }
    void units(const Latin1Units &units, qint64 from, qint64 to);
    void units(const HexUnits &units, qint64 from, qint64 to);

private:
    void give(QStringView piece) { m_more = m_take(piece); }

    const std::function<bool(QStringView)> &m_take;
    QString m_units;
    bool m_more = true;
};

void ReceiveText::Reader::units(const Latin1Units &latin1, qint64 from, qint64 to)
{
    auto *units = reinterpret_cast<char16_t *>(m_units.data());
    for (qint64 at = from; at < to && m_more; at += kPieceUnits) {
        const qint64 n = std::min(kPieceUnits, to - at);
        for (qint64 i = 0; i < n; ++i)
            units[i] = latin1.data[at + i];
        give(QStringView(units, qsizetype(n)));
    }
}

// Whole bytes are rendered, and of their rendering the units [from, to) handed over.
void ReceiveText::Reader::units(const HexUnits &hex, qint64 from, qint64 to)
{
    auto *units = reinterpret_cast<char16_t *>(m_units.data());
    const qint64 lastByte = (to + kHexUnitsPerByte - 1) / kHexUnitsPerByte;
    for (qint64 byte = from / kHexUnitsPerByte; byte < lastByte && m_more; byte += kPieceBytes) {
        const qint64 n = std::min(kPieceBytes, lastByte - byte);
        writeHexBytes(units, hex.data + byte, n);
        const qint64 start = byte * kHexUnitsPerByte;
        const qint64 begin = std::max(from, start);
        const qint64 end = std::min(to, start + n * kHexUnitsPerByte);
        give(QStringView(units + (begin - start), qsizetype(end - begin)));
    }
}

ReceiveText::ReceiveText(ReceiveSnapshot snapshot)
    : m_snapshot(std::move(snapshot))
{}

bool ReceiveText::read(qint64 from, qint64 to,
                       const std::function<bool(QStringView piece)> &take) const
{
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_snapshot.length());
    Reader reader(take);
    bool readable = true;
    m_snapshot.forEachRun(
        from, to, ReadTimesToo::No, [&](const ReceiveBlock &b, const BlockData &data) {
            readable = data.error == 0;
            if (!readable)
                return false;
            const qint64 begin = std::max(from, b.start) - b.start;
            const qint64 end = std::min(to, b.end()) - b.start;
            visitUnits(b.kind, data.bytes, data.utf16,
                       [&](const auto &units) { reader.units(units, begin, end); });
            return reader.more();
        });
    return readable;
}

} // namespace ostrel
