#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <limits>

namespace ostrel {

// When the reads that brought one block of the receive history were taken: for each read, the
// offset of its first unit in the block and its time, a few bytes an entry, so that the index
// stays small beside the data even at a read a millisecond. Reads taken within the same
// millisecond share one entry. The encoding is plain bytes, so that it moves to the spill file
// with its block and is read back from there as it is.
class ReadTimes
{
public:
    // Milliseconds since the epoch, UTC. Content that came from no read (a drop notice, text
    // set as a whole) has no time.
    static constexpr qint64 kNone = 0;
    static constexpr qint64 kNoOffset = std::numeric_limits<qint64>::max();

    struct Entry
    {
        qint64 offset = 0;
        qint64 msecs = kNone;
    };

    // Looks up offsets that mostly grow, as a painter's rows and a copy ask for them: each
    // continues from where the last one left off, an earlier offset starts over.
    class Cursor
    {
    public:
        qint64 at(QByteArrayView encoded, qint64 offset);
        // Where the entry after the one found last starts, kNoOffset when there is none.
        qint64 nextOffset(QByteArrayView encoded);

    private:
        bool decodeNext(QByteArrayView encoded);

        Entry m_current;
        Entry m_next;
        bool m_hasNext = false;
        qsizetype m_position = 0; // of the first byte not decoded yet
    };

    // From offset on, the block's units came from a read taken at msecs. Offsets never go
    // back; a time equal to the last one adds nothing.
    void add(qint64 offset, qint64 msecs);
    const QByteArray &bytes() const { return m_bytes; }
    // The block is full: the slack goes.
    void squeeze() { m_bytes.squeeze(); }

    // Over the encoded entries, wherever they were kept: the time of the read that brought the
    // unit at offset, kNone before the first entry.
    static qint64 at(QByteArrayView encoded, qint64 offset);
    // Calls f(offset, msecs) for each entry in order; f returns false to stop.
    template <typename F> static void forEach(QByteArrayView encoded, F &&f);

    // The entry that starts at *position, from the one before it, and *position past it; false
    // at the end, or where the bytes end inside an entry.
    static bool decode(QByteArrayView encoded, qsizetype *position, Entry *entry);

private:
    QByteArray m_bytes;
    qint64 m_lastOffset = 0;
    qint64 m_lastMsecs = kNone;
};

// A stamp as shown and copied: the local time as "HH:mm:ss.zzz", and the prefix a copied line
// takes, "[HH:mm:ss.zzz] ". The conversion to local time is cached for the second last asked,
// so that a save stamping millions of lines costs little more than the copying.
class StampFormat
{
public:
    static constexpr int kPrefixChars = 15;

    QString text(qint64 msecs);
    QString prefix(qint64 msecs);
    // The prefix as Latin-1, valid until the next call: no allocation, for a save.
    QLatin1String prefixLatin1(qint64 msecs);

private:
    void setSecond(qint64 second);

    qint64 m_second = std::numeric_limits<qint64>::min();
    char m_prefix[kPrefixChars] = {}; // "[HH:mm:ss.zzz] ", the milliseconds of the last asked
};

template <typename F> void ReadTimes::forEach(QByteArrayView encoded, F &&f)
{
    qsizetype position = 0;
    Entry entry;
    while (decode(encoded, &position, &entry)) {
        if (!f(entry.offset, entry.msecs))
            return;
    }
}

} // namespace ostrel
