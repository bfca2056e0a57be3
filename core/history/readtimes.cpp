/*
 * Packs read times as pairs of varints, each pair the step from the entry before, and gets them
 * back by adding the steps up from the first. An entry therefore can't be decoded without those
 * before it, which is why the cursor keeps its place between lookups. The stamps are written into
 * one reused buffer, where only the milliseconds change while the second stays the same.
 */
#include "core/history/readtimes.h"

#include <QDateTime>

#include <cstring>

namespace ostrel {

namespace {

constexpr qint64 kMsecsPerSecond = 1000;
constexpr int kVarintBits = 7;
constexpr uchar kVarintMore = 0x80;
constexpr int kLongestVarintBytes = 10;
constexpr int kSecondChars = 9; // "HH:mm:ss."
constexpr int kMillisAt = 1 + kSecondChars;

// The low seven bits go first, and the top bit marks that more follow: 300 becomes 0xAC 0x02.
void appendVarint(QByteArray &out, quint64 value)
{
    char bytes[kLongestVarintBytes];
    int size = 0;
    while (value >= kVarintMore) {
        bytes[size++] = char(uchar(value) | kVarintMore);
        value >>= kVarintBits;
    }
    bytes[size++] = char(value);
    out.append(bytes, size);
}

bool readVarint(QByteArrayView in, qsizetype *position, quint64 *value)
{
    quint64 result = 0;
    for (int shift = 0; *position < in.size() && shift < 64; shift += kVarintBits) {
        const uchar byte = uchar(in[(*position)++]);
        result |= quint64(byte & ~kVarintMore) << shift;
        if (!(byte & kVarintMore)) {
            *value = result;
            return true;
        }
    }
    return false;
}

// The clock may be set back, so a step is signed: small either way, small when encoded.
quint64 zigzag(qint64 value)
{
    // The shift by 63 gives all ones for a negative value, so 0, -1, 1, -2 become 0, 1, 2, 3.
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

qint64 unzigzag(quint64 value)
{
    return qint64(value >> 1) ^ -qint64(value & 1);
}

} // namespace

void ReadTimes::add(qint64 offset, qint64 msecs)
{
    // m_lastOffset stays as well, since the next step must count from the last entry written, not
    // the last one asked for.
    if (msecs == m_lastMsecs)
        return;
    appendVarint(m_bytes, quint64(offset - m_lastOffset));
    appendVarint(m_bytes, zigzag(msecs - m_lastMsecs));
    m_lastOffset = offset;
    m_lastMsecs = msecs;
}

bool ReadTimes::decode(QByteArrayView encoded, qsizetype *position, Entry *entry)
{
    // Works on a copy, so that an entry cut short leaves both *position and *entry untouched.
    qsizetype at = *position;
    quint64 offsetStep = 0;
    quint64 msecsStep = 0;
    if (!readVarint(encoded, &at, &offsetStep) || !readVarint(encoded, &at, &msecsStep))
        return false;
    entry->offset += qint64(offsetStep);
    entry->msecs += unzigzag(msecsStep);
    *position = at;
    return true;
}

qint64 ReadTimes::at(QByteArrayView encoded, qint64 offset)
{
    return Cursor().at(encoded, offset);
}

qint64 ReadTimes::Cursor::at(QByteArrayView encoded, qint64 offset)
{
    // Steps add up forwards only, so an earlier offset starts again from the first entry, as do
    // bytes that end before the place reached.
    if (offset < m_current.offset || m_position > encoded.size())
        *this = Cursor();
    // An entry past offset waits in m_next. With entries at 0 and 50, asking for 20 decodes both
    // and answers from the first; asking for 60 then takes the second without decoding it again.
    while ((m_hasNext || decodeNext(encoded)) && m_next.offset <= offset) {
        m_current = m_next;
        m_hasNext = false;
    }
    return m_current.msecs;
}

qint64 ReadTimes::Cursor::nextOffset(QByteArrayView encoded)
{
    return m_hasNext || decodeNext(encoded) ? m_next.offset : kNoOffset;
}

bool ReadTimes::Cursor::decodeNext(QByteArrayView encoded)
{
    // The step counts from m_current, so this may run only once m_next has been moved there.
    Entry next = m_current;
    qsizetype position = m_position;
    if (!decode(encoded, &position, &next))
        return false;
    m_next = next;
    m_position = position;
    m_hasNext = true;
    return true;
}

void StampFormat::setSecond(qint64 second)
{
    m_second = second;
    const QByteArray text = QDateTime::fromMSecsSinceEpoch(second * kMsecsPerSecond)
                                .toString(QStringLiteral("HH:mm:ss."))
                                .toLatin1();
    m_prefix[0] = '[';
    std::memcpy(m_prefix + 1, text.constData(),
                size_t(std::min<qsizetype>(text.size(), kSecondChars)));
    m_prefix[kPrefixChars - 2] = ']';
    m_prefix[kPrefixChars - 1] = ' ';
}

QLatin1String StampFormat::prefixLatin1(qint64 msecs)
{
    // Rounded down, so that a time before the epoch still has its milliseconds from 0 to 999.
    const qint64 second =
        msecs >= 0 ? msecs / kMsecsPerSecond : (msecs - kMsecsPerSecond + 1) / kMsecsPerSecond;
    if (second != m_second)
        setSecond(second);
    // For -1 ms the second is (-1 - 1000 + 1) / 1000 = -1, which leaves -1 + 1000 = 999 here.
    const int millis = int(msecs - second * kMsecsPerSecond);
    m_prefix[kMillisAt] = char('0' + millis / 100);
    m_prefix[kMillisAt + 1] = char('0' + millis / 10 % 10);
    m_prefix[kMillisAt + 2] = char('0' + millis % 10);
    return QLatin1String(m_prefix, kPrefixChars);
}

QString StampFormat::text(qint64 msecs)
{
    return QString(prefixLatin1(msecs).sliced(1, kSecondChars + 3));
}

QString StampFormat::prefix(qint64 msecs)
{
    return QString(prefixLatin1(msecs));
}

} // namespace ostrel
