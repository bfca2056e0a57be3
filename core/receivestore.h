#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

namespace ostrel {

// Everything the receive box holds since it was last emptied, in the order it came: decoded
// text, and hex-mode data as the bytes received. Positions and lengths count UTF-16 units of
// the text as shown and copied, in which a hex byte is the three units "XX ".
class ReceiveStore
{
public:
    enum class Kind : quint8 { Latin1, Utf16, Hex };

    // Storage comes in blocks of bounded size: an append touches only the last block and never
    // moves or rewrites what came before, and text that fits in Latin-1 takes a byte a unit.
    struct Block
    {
        Kind kind = Kind::Latin1;
        qint64 start = 0; // position of the block's first unit
        QByteArray bytes; // Latin-1 text, or hex-mode bytes
        QString wide;     // text with characters beyond Latin-1

        qint64 length() const;
        qint64 end() const { return start + length(); }
    };

    static constexpr qint64 kTextBlockUnits = 32 * 1024;
    static constexpr qint64 kHexBlockBytes = 64 * 1024;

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
    // The block that holds position; walks go forward, so `hint` and the block after it are
    // tried before a search.
    int blockAt(qint64 position, int hint = 0) const;

    // What the content holds on the heap, allocator overhead estimated.
    qint64 heapBytes() const;

private:
    Block &startBlock(Kind kind);

    std::vector<Block> m_blocks;
    qint64 m_length = 0;
};

} // namespace ostrel
