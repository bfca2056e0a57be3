/*
 * Turns a captured list of receive blocks into one UTF-8 byte stream on a device. writeUtf8 reads
 * the blocks in order and hands each one's units to a sink, which encodes them into a buffer and
 * writes that out whenever it reaches a megabyte. The sink carries a high surrogate over from one
 * block to the next, so blocks must arrive in order and finish() has to come last.
 */
#include "core/receivesnapshot.h"

#include "core/receivespill.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <new>

namespace ostrel {

namespace {

constexpr qint64 kSaveChunkBytes = 1024 * 1024;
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
        // An append may start one byte below the chunk size, so the spare room keeps it from
        // regrowing the buffer when it adds up to 256 KiB.
        m_buffer.reserve(qsizetype(kSaveChunkBytes + kLargestBlockUtf8Bytes));
    }

    bool put(const Utf16Units &units) { return text(units.view()); }

    bool put(const Latin1Units &units)
    {
        // Latin-1 holds no low surrogate, so a high one still waiting has no partner and goes out
        // first.
        flushLone();
        const QByteArrayView bytes(units.data, qsizetype(units.size));
        const bool ascii =
            std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
        if (!ascii)
            return text(QString::fromLatin1(bytes));
        m_buffer.append(bytes);
        return flushIfFull();
    }

    bool put(const HexUnits &units)
    {
        flushLone();
        const qsizetype base = m_buffer.size();
        m_buffer.resize(base + qsizetype(units.length()));
        char *dst = m_buffer.data() + base;
        for (qint64 i = 0; i < units.bytes; ++i) {
            *dst++ = char(hexDigit(units.data[i] >> 4));
            *dst++ = char(hexDigit(units.data[i] & 0xF));
            *dst++ = ' ';
        }
        return flushIfFull();
    }

    bool finish()
    {
        flushLone();
        if (!flush())
            return false;
        // A file device can hold written bytes in its own buffer, so an error such as a full disk
        // may only show at this flush.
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
        if (m_pendingHigh && !text.isEmpty() && text.front().isLowSurrogate()) {
            const char16_t pair[] = {m_pendingHigh, text.front().unicode()};
            m_buffer.append(QStringView(pair, 2).toUtf8());
            m_pendingHigh = 0;
            text = text.sliced(1);
        }
        if (text.isEmpty())
            return true;
        // No low surrogate came to complete the waiting one, so that goes out before a new one can
        // overwrite it.
        flushLone();
        if (text.back().isHighSurrogate()) {
            m_pendingHigh = text.back().unicode();
            text.chop(1);
        }
        m_buffer.append(text.toUtf8());
        return flushIfFull();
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
        // Resizing keeps the reserved capacity for the next chunk, where clear() would give it up.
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

bool ReceiveSnapshot::writeUtf8(QIODevice &out, const std::function<bool(qint64)> &progress,
                                QString *error, bool stamps) const
{
    Q_UNUSED(stamps); // to be built: stamps in the saved text
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();
    Utf8Sink sink(out, error);
    try {
        // Chunks already flushed stay in out when a later block fails, so false can leave a
        // partial text behind.
        for (const ReceiveBlock &b : m_blocks) {
            const BlockData d = readBlock(b, m_file.get());
            if (d.error != 0 || b.unreadable) {
                // Content the file could not give back is never written as if it were data.
                *error =
                    d.error != 0 ? unreadableReason(b.receivedBytes(), d.error) : b.noticeWords();
                return false;
            }
            if (!visitUnits(b.kind, d.bytes, d.utf16,
                            [&](const auto &units) { return sink.put(units); }))
                return false;
            // Stopping here leaves error empty, which sets a cancelled save apart from a failed
            // one.
            if (progress && !progress(b.end()))
                return false;
        }
        return sink.finish();
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("内存不足");
        return false;
    }
}

} // namespace ostrel
