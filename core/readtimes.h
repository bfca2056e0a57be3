#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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

    // From offset on, the block's units came from a read taken at msecs. Offsets never go
    // back; a time equal to the last one adds nothing.
    void add(qint64 offset, qint64 msecs);
    bool isEmpty() const { return m_bytes.isEmpty(); }
    const QByteArray &bytes() const { return m_bytes; }
    qint64 lastMsecs() const { return m_lastMsecs; }

    // Over the encoded entries, wherever they were kept: the time of the read that brought the
    // unit at offset, kNone before the first entry.
    static qint64 at(QByteArrayView encoded, qint64 offset);
    // Calls f(offset, msecs) for each entry in order; f returns false to stop.
    template <typename F> static void forEach(QByteArrayView encoded, F &&f);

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
    QString text(qint64 msecs);
    QString prefix(qint64 msecs);

private:
    qint64 m_second = -1;
    QString m_secondText; // "HH:mm:ss." of m_second
};

} // namespace ostrel
