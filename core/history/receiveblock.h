#pragma once

#include "core/history/readtimes.h"
#include "core/text/hexrender.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

namespace ostrel {

// How a block of the receive history holds its units: Latin-1 text a byte a unit, UTF-16
// text, or hex-mode bytes shown as three units each.
enum class BlockKind : quint8 { Latin1, Utf16, Hex };
enum class BlockWhere : quint8 { Memory, Writing, Disk };

// A block's units over its data, one type per kind, so that every walk over the history is
// written once as a template and dispatched in one place (visitUnits).
struct Latin1Units
{
    const uchar *data = nullptr;
    qint64 size = 0; // units

    char16_t operator()(qint64 i) const { return data[i]; }
    qint64 length() const { return size; }
    void appendTo(QString &out, qint64 from, qint64 to) const
    {
        out.append(
            QLatin1String(reinterpret_cast<const char *>(data) + from, qsizetype(to - from)));
    }
    bool equals(QStringView text) const
    {
        return text.compare(QLatin1String(reinterpret_cast<const char *>(data), qsizetype(size)))
               == 0;
    }
    qint64 diskBytes() const { return size; }
    // As received: text as UTF-8.
    qint64 receivedBytes(qint64 from, qint64 to) const;
};

struct Utf16Units
{
    const char16_t *data = nullptr;
    qint64 size = 0;

    char16_t operator()(qint64 i) const { return data[i]; }
    qint64 length() const { return size; }
    QStringView view() const { return QStringView(data, qsizetype(size)); }
    void appendTo(QString &out, qint64 from, qint64 to) const
    {
        out.append(view().sliced(qsizetype(from), qsizetype(to - from)));
    }
    bool equals(QStringView text) const { return text.compare(view()) == 0; }
    qint64 diskBytes() const { return size * 2; }
    qint64 receivedBytes(qint64 from, qint64 to) const;
};

struct HexUnits
{
    const uchar *data = nullptr;
    qint64 bytes = 0;

    char16_t operator()(qint64 i) const
    {
        return hexUnit(data[i / kHexUnitsPerByte], int(i % kHexUnitsPerByte));
    }
    qint64 length() const { return bytes * kHexUnitsPerByte; }
    void appendTo(QString &out, qint64 from, qint64 to) const
    {
        appendHexUnits(out, QByteArrayView(data, qsizetype(bytes)), from, to);
    }
    bool equals(QStringView text) const;
    qint64 diskBytes() const { return bytes; }
    qint64 receivedBytes(qint64 from, qint64 to) const
    {
        return to / kHexUnitsPerByte - from / kHexUnitsPerByte;
    }
};

// Calls f with the units of data held as kind; the one place that tells the kinds apart.
template <typename F>
decltype(auto) visitUnits(BlockKind kind, const QByteArray &bytes, const QString &utf16, F &&f)
{
    const auto *raw = reinterpret_cast<const uchar *>(bytes.constData());
    switch (kind) {
    case BlockKind::Utf16:
        return f(Utf16Units{reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size()});
    case BlockKind::Hex:
        return f(HexUnits{raw, bytes.size()});
    case BlockKind::Latin1:
        break;
    }
    return f(Latin1Units{raw, bytes.size()});
}

// A block's data, wherever it lies; shared, so cheap to keep while it is used. error is the
// system's error number when the file could not give it back, and then the data is empty.
struct BlockData
{
    QByteArray bytes;
    QString utf16;
    int error = 0;
    QByteArray times; // ReadTimes, encoded
};

// One stretch of the receive history. Storage comes in blocks of bounded size: an append
// touches only the last block and never moves or rewrites what came before.
struct ReceiveBlock
{
    BlockKind kind = BlockKind::Latin1;
    qint64 start = 0; // position of the block's first unit
    QByteArray bytes; // Latin-1 text, or hex-mode bytes
    QString utf16;    // text with characters beyond Latin-1
    // Where the data is; bytes and utf16 are empty once it is on disk: see readBlock().
    BlockWhere where = BlockWhere::Memory;
    quint64 id = 0;          // grows with every block, so a written one is found again
    qint64 diskUnits = 0;    // the length, once on disk
    qint64 diskOffset = -1;  // where it lies in the spill file
    qint64 noticeBytes = -1; // a notice for this many bytes given up...
    bool unreadable = false; // ...because the file could not give them back, else dropped
    qint64 received = -1;    // what it stood for as received, counted as it went to disk
    ReadTimes times;         // when its reads came; on disk right after the data...
    qint64 diskTimes = 0;    // ...this many bytes of it

    template <typename F> decltype(auto) visit(F &&f) const
    {
        return visitUnits(kind, bytes, utf16, std::forward<F>(f));
    }
    qint64 length() const
    {
        return where == BlockWhere::Disk ? diskUnits : visit([](auto u) { return u.length(); });
    }
    qint64 end() const { return start + length(); }
    bool isNotice() const { return noticeBytes >= 0; }
    // A notice's words, without its brackets and line ends.
    QString noticeWords() const { return utf16.trimmed().mid(1).chopped(1); }
    bool inMemory() const { return where == BlockWhere::Memory && !isNotice(); }
    // What the data holds on the heap, allocator overhead estimated.
    qint64 heapBytes() const;
    // The data's bytes in the file, without the times that follow them.
    qint64 diskBytes() const;
    // What the read times take, wherever they are.
    qint64 timesBytes() const
    {
        return where == BlockWhere::Disk ? diskTimes : times.bytes().size();
    }
    // What it stood for as received: hex bytes as they came, text as UTF-8.
    qint64 receivedBytes() const
    {
        if (received >= 0)
            return received;
        return visit([](auto u) { return u.receivedBytes(0, u.length()); });
    }
};

// Of blocks in order, the one that holds position: the last that starts at or before it, else
// the first.
size_t blockIndexAt(const std::vector<ReceiveBlock> &blocks, qint64 position);

qint64 heapBytesOf(const QByteArray &bytes, const QString &utf16,
                   const QByteArray &times = QByteArray());

// The line that stands where content was given up, and the same words as a reason.
QString dropNoticeText(qint64 bytes, const QString &reason);
QString unreadableReason(qint64 bytes, int error);
QString unreadableNoticeText(qint64 bytes, int error);

} // namespace ostrel
