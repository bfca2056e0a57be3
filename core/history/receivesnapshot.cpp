/*
 * Saves a frozen copy of the receive history to a device as UTF-8. writeUtf8 walks the blocks
 * through forEachRun, which fetches their data from memory or the spill file, and passes the units
 * to Utf8Sink, either directly or through StampedText. The sink gathers bytes in one buffer and
 * writes it out once it reaches a chunk. It can hold back the last unit between calls, so its
 * finish() has to come after the last piece. Failures come back as false with the reason in the
 * error string.
 */
#include "core/history/receivesnapshot.h"

#include "core/history/receivespill.h"
#include "core/history/stampedtext.h"
#include "core/text/codepoints.h"
#include "core/texts.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <new>

namespace ostrel {

namespace {

constexpr qint64 kSaveChunkBytes = 1024 * 1024;
// Room above a chunk: the size is checked after an append, so a block may still go in when the
// buffer is just short of full.
constexpr qint64 kLargestBlockUtf8Bytes = 4 * 64 * 1024;

// Text for the file, exactly as encoding the whole text at once gives it: a surrogate pair
// split between blocks comes out whole, and one standing alone as that encoding has it.
class Utf8Sink
{
public:
    Utf8Sink(QIODevice &out, QString *error)
        : m_out(out)
        , m_error(error)
    {
        m_buffer.reserve(qsizetype(kSaveChunkBytes + kLargestBlockUtf8Bytes));
    }

    bool units(const Utf16Units &units, qint64 from, qint64 to)
    {
        return text(units.view().sliced(qsizetype(from), qsizetype(to - from)));
    }

    bool units(const Latin1Units &units, qint64 from, qint64 to)
    {
        // A Latin-1 character cannot complete a waiting pair, so the waiting half goes out first
        // to keep the order.
        flushLone();
        const QByteArrayView bytes(units.data + from, qsizetype(to - from));
        // ASCII is already UTF-8 and is copied as it is; a byte such as 0xE9 needs two, C3 A9, and
        // takes the way through QString.
        if (asciiPrefix(bytes) != bytes.size())
            return text(QString::fromLatin1(bytes));
        appendRaw(bytes);
        return flushIfFull();
    }

    bool units(const HexUnits &units, qint64 from, qint64 to)
    {
        flushLone();
        // A range that begins or ends inside a byte's units is rendered as text first; whole bytes
        // are written straight into the buffer.
        if (from % kHexUnitsPerByte != 0 || to % kHexUnitsPerByte != 0) {
            QString part;
            units.appendTo(part, from, to);
            m_buffer.append(part.toLatin1());
            return flushIfFull();
        }
        const qsizetype base = m_buffer.size();
        m_buffer.resize(base + qsizetype(to - from));
        writeHexBytes(m_buffer.data() + base, units.data + from / kHexUnitsPerByte,
                      (to - from) / kHexUnitsPerByte);
        return flushIfFull();
    }

    bool latin1(QLatin1String ascii)
    {
        flushLone();
        appendRaw(QByteArrayView(ascii.data(), ascii.size()));
        return flushIfFull();
    }

    bool finish()
    {
        flushLone();
        if (!flush())
            return false;
        // A file device has a buffer of its own, so a full disk may show up only in this flush.
        auto *file = qobject_cast<QFileDevice *>(&m_out);
        if (file && !file->flush()) {
            *m_error = file->errorString();
            return false;
        }
        return true;
    }

private:
    bool text(QStringView text)
    {
        // D83D held from one block and DE00 at the front of the next go out together as F0 9F 98
        // 80.
        if (m_pendingHigh && !text.isEmpty() && text.front().isLowSurrogate()) {
            const char16_t pair[] = {m_pendingHigh, text.front().unicode()};
            m_buffer.append(QStringView(pair, 2).toUtf8());
            m_pendingHigh = 0;
            text = text.sliced(1);
        }
        // Returning before flushLone keeps a waiting half waiting over an empty piece.
        if (text.isEmpty())
            return true;
        flushLone();
        if (text.back().isHighSurrogate()) {
            m_pendingHigh = text.back().unicode();
            text.chop(1);
        }
        m_buffer.append(text.toUtf8());
        return flushIfFull();
    }

    // Into the room reserved: QByteArray::append takes the general way of an insert, which costs
    // more than the copy for a line and its stamp.
    void appendRaw(QByteArrayView bytes)
    {
        const qsizetype base = m_buffer.size();
        m_buffer.resize(base + bytes.size());
        std::memcpy(m_buffer.data() + base, bytes.data(), size_t(bytes.size()));
    }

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
        // Unlike clear(), this keeps the reserved memory for the next chunk.
        m_buffer.resize(0);
        return true;
    }

    QIODevice &m_out;
    QString *m_error;
    QByteArray m_buffer;
    char16_t m_pendingHigh = 0;
};

} // namespace

ReceiveSnapshot::ReceiveSnapshot(std::vector<ReceiveBlock> blocks, std::shared_ptr<SpillFile> file,
                                 qint64 length)
    : m_blocks(std::move(blocks))
    , m_file(std::move(file))
    , m_length(length)
{}

bool ReceiveSnapshot::forEachRun(
    qint64 from, qint64 to, ReadTimesToo times,
    const std::function<bool(const ReceiveBlock &, const BlockData &)> &f) const
{
    from = std::max<qint64>(from, 0);
    to = std::min(to, m_length);
    for (size_t i = blockIndexAt(m_blocks, from); i < m_blocks.size() && m_blocks[i].start < to;
         ++i) {
        const ReceiveBlock &b = m_blocks[i];
        if (std::max(from, b.start) >= std::min(to, b.end()))
            continue;
        // f gets the block's whole data, not cut to the range.
        if (!f(b, readBlock(b, m_file.get(), times)))
            return false;
    }
    return true;
}

bool ReceiveSnapshot::writeUtf8(QIODevice &out, const std::function<bool(qint64)> &progress,
                                QString *error, bool stamps) const
{
    QString ignored;
    if (!error)
        error = &ignored;
    // Stays empty when progress is what stops the writing, so a caller can tell that from a
    // failure.
    error->clear();
    Utf8Sink sink(out, error);
    StampedText<Utf8Sink> stamped(sink);
    try {
        // A save without stamps leaves the read times in the file.
        const ReadTimesToo times = stamps ? ReadTimesToo::Yes : ReadTimesToo::No;
        const bool whole =
            forEachRun(0, m_length, times, [&](const ReceiveBlock &b, const BlockData &d) {
                if (d.error != 0 || b.unreadable) {
                    // Content the file could not give back is never written as if it were data.
                    *error = d.error != 0 ? unreadableReason(b.receivedBytes(), d.error)
                                          : b.noticeWords();
                    return false;
                }
                const bool more = visitUnits(b.kind, d.bytes, d.utf16, [&](const auto &units) {
                    return stamps ? stamped.put(units, d.times, 0, units.length())
                                  : sink.units(units, 0, units.length());
                });
                // Progress counts units given to the sink; up to about a chunk of them may still
                // be in its buffer.
                return more && (!progress || progress(b.end()));
            });
        return whole && sink.finish();
    } catch (const std::bad_alloc &) {
        *error = texts::kOutOfMemoryReason;
        return false;
    }
}

} // namespace ostrel
