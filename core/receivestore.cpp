#include "core/receivestore.h"

#include "core/hexrender.h"

#include <algorithm>

namespace ostrel {

namespace {

constexpr qint64 kAllocationOverheadBytes = 32;

bool fitsLatin1(QStringView text)
{
    char16_t all = 0;
    for (const QChar c : text)
        all |= c.unicode();
    return all < 0x100;
}

} // namespace

qint64 ReceiveStore::Block::length() const
{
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

void ReceiveStore::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_length = 0;
}

ReceiveStore::Block &ReceiveStore::startBlock(Kind kind)
{
    if (!m_blocks.empty()) {
        // Only the last block has room to spare; once another follows it never grows again.
        m_blocks.back().bytes.squeeze();
        m_blocks.back().wide.squeeze();
    }
    // Reserved whole, so appends never copy a block as it grows; the slack of a block that
    // stays short is given back when the next one starts.
    Block &block = m_blocks.emplace_back();
    block.kind = kind;
    block.start = m_length;
    if (kind == Kind::Utf16)
        block.wide.reserve(qsizetype(kTextBlockUnits));
    else
        block.bytes.reserve(qsizetype(kind == Kind::Hex ? kHexBlockBytes : kTextBlockUnits));
    return block;
}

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
        m_length += chunk.size();
        text = text.sliced(chunk.size());
    }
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
}

void ReceiveStore::appendHex(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        Block *block = m_blocks.empty() ? nullptr : &m_blocks.back();
        if (block && (block->kind != Kind::Hex || block->bytes.size() >= kHexBlockBytes))
            block = nullptr;
        if (!block)
            block = &startBlock(Kind::Hex);
        const qsizetype room = qsizetype(kHexBlockBytes) - block->bytes.size();
        const QByteArrayView chunk = bytes.first(std::min(room, bytes.size()));
        block->bytes.append(chunk);
        m_length += qint64(chunk.size()) * kHexUnitsPerByte;
        bytes = bytes.sliced(chunk.size());
    }
}

int ReceiveStore::blockAt(qint64 position, int hint) const
{
    const int count = blockCount();
    if (count == 0)
        return 0;
    for (int i = hint; i >= 0 && i < count && i <= hint + 1; ++i) {
        if (m_blocks[size_t(i)].start <= position
            && (position < m_blocks[size_t(i)].end() || i == count - 1))
            return i;
    }
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), position,
                                        [](qint64 p, const Block &b) { return p < b.start; });
    return int(std::max<qsizetype>(0, (after - m_blocks.begin()) - 1));
}

char16_t ReceiveStore::unitAt(qint64 position) const
{
    if (position < 0 || position >= m_length)
        return 0;
    const Block &b = m_blocks[size_t(blockAt(position))];
    const qint64 offset = position - b.start;
    switch (b.kind) {
    case Kind::Latin1:
        return uchar(b.bytes[qsizetype(offset)]);
    case Kind::Utf16:
        return b.wide[qsizetype(offset)].unicode();
    case Kind::Hex:
        return hexUnit(uchar(b.bytes[qsizetype(offset / kHexUnitsPerByte)]),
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
        const qint64 from = std::max(position, b.start) - b.start;
        const qint64 to = std::min(end, b.end()) - b.start;
        switch (b.kind) {
        case Kind::Latin1:
            out.append(QLatin1String(b.bytes.constData() + from, qsizetype(to - from)));
            break;
        case Kind::Utf16:
            out.append(QStringView(b.wide).sliced(qsizetype(from), qsizetype(to - from)));
            break;
        case Kind::Hex:
            appendHexUnits(out, b.bytes, from, to);
            break;
        }
    }
    return out;
}

bool ReceiveStore::equals(QStringView text) const
{
    if (text.size() != m_length)
        return false;
    for (const Block &b : m_blocks) {
        const QStringView part = text.sliced(qsizetype(b.start), qsizetype(b.length()));
        switch (b.kind) {
        case Kind::Latin1:
            if (part.compare(QLatin1String(b.bytes)) != 0)
                return false;
            break;
        case Kind::Utf16:
            if (part.compare(QStringView(b.wide)) != 0)
                return false;
            break;
        case Kind::Hex:
            for (qsizetype i = 0; i < part.size(); ++i) {
                const uchar byte = uchar(b.bytes[i / kHexUnitsPerByte]);
                if (part[i].unicode() != hexUnit(byte, int(i % kHexUnitsPerByte)))
                    return false;
            }
            break;
        }
    }
    return true;
}

qint64 ReceiveStore::heapBytes() const
{
    qint64 total = qint64(m_blocks.capacity() * sizeof(Block));
    for (const Block &b : m_blocks) {
        if (b.bytes.capacity() > 0)
            total += b.bytes.capacity() + kAllocationOverheadBytes;
        if (b.wide.capacity() > 0)
            total += qint64(b.wide.capacity()) * 2 + kAllocationOverheadBytes;
    }
    return total;
}

} // namespace ostrel
