#pragma once

#include "core/history/readtimes.h"
#include "core/history/receiveblock.h"

#include <QLatin1String>
#include <QString>

#include <cstring>
#include <limits>
#include <type_traits>

namespace ostrel {

// The history's text as copied with timestamps shown, put together a block at a time for a
// copy and a save alike: the text as it is, with the stamp prefix of its first unit's read at
// the start and at every line that begins inside it. Hex data has no line ends of its own, so
// there a line ends wherever the read time changes, and where hex meets text.
//
// Out takes units(units, from, to) for a stretch of a block and latin1(text) for what is put
// in between; either returns false to stop.
template <typename Out> class StampedText
{
public:
    explicit StampedText(Out &out)
        : m_out(out)
    {}

    // The units [from, to) of a block whose read times are times; the stretches follow one
    // another.
    template <typename Units>
    bool put(const Units &units, QByteArrayView times, qint64 from, qint64 to)
    {
        m_cursor = ReadTimes::Cursor();
        if constexpr (std::is_same_v<Units, HexUnits>)
            return putHex(units, times, from, to);
        else
            return putText(units, times, from, to);
    }

private:
    static bool isLineEnd(char16_t unit) { return unit == u'\n' || unit == u'\r'; }

    // Just past the first line end in [at, to), a CR LF whole, or to.
    template <typename Units> static qint64 lineEnd(const Units &units, qint64 at, qint64 to)
    {
        qint64 end = at;
        if constexpr (std::is_same_v<Units, Latin1Units>) {
            const auto *from = units.data + at;
            const auto *lf = static_cast<const uchar *>(std::memchr(from, '\n', size_t(to - at)));
            const qint64 before = lf ? qint64(lf - from) : to - at;
            const auto *cr = static_cast<const uchar *>(std::memchr(from, '\r', size_t(before)));
            end = at + (cr ? qint64(cr - from) : before);
        } else {
            while (end < to && !isLineEnd(units(end)))
                ++end;
        }
        if (end + 1 < to && units(end) == u'\r' && units(end + 1) == u'\n')
            ++end;
        return std::min(end + 1, to);
    }

    template <typename Units>
    bool putText(const Units &units, QByteArrayView times, qint64 from, qint64 to)
    {
        for (qint64 at = from; at < to;) {
            if (!beginText(units(at), times, at))
                return false;
            const qint64 end = lineEnd(units, at, to);
            if (!m_out.units(units, at, end))
                return false;
            m_last = units(end - 1);
            at = end;
        }
        return true;
    }

    // A line starts after LF, after CR LF once, and after a CR that no LF follows.
    bool beginText(char16_t unit, QByteArrayView times, qint64 at)
    {
        const bool afterHex = m_started && m_lastHex;
        // Text that begins with a line end ends the hex line itself.
        if (afterHex && !isLineEnd(unit) && !m_out.latin1(QLatin1String("\n")))
            return false;
        const bool starts = !m_started
                            || (afterHex ? !isLineEnd(unit)
                                         : m_last == u'\n' || (m_last == u'\r' && unit != u'\n'));
        m_started = true;
        m_lastHex = false;
        return !starts || stamp(m_cursor.at(times, at));
    }

    bool putHex(const HexUnits &units, QByteArrayView times, qint64 from, qint64 to)
    {
        for (qint64 at = from; at < to;) {
            if (!beginHex(m_cursor.at(times, at)))
                return false;
            const qint64 end = std::min(to, m_cursor.nextOffset(times));
            if (!m_out.units(units, at, end))
                return false;
            at = end;
        }
        return true;
    }

    bool beginHex(qint64 msecs)
    {
        const bool lineEnded = !m_lastHex && isLineEnd(m_last);
        const bool breaks = m_started && (m_lastHex ? msecs != m_lineMsecs : !lineEnded);
        const bool starts = !m_started || breaks || lineEnded;
        m_started = true;
        m_lastHex = true;
        if (breaks && !m_out.latin1(QLatin1String("\n")))
            return false;
        return !starts || stamp(msecs);
    }

    bool stamp(qint64 msecs)
    {
        m_lineMsecs = msecs;
        return msecs == ReadTimes::kNone || m_out.latin1(m_format.prefixLatin1(msecs));
    }

    Out &m_out;
    StampFormat m_format;
    ReadTimes::Cursor m_cursor; // over the block being put
    bool m_started = false;
    bool m_lastHex = false;
    char16_t m_last = 0;                   // the last text unit put
    qint64 m_lineMsecs = ReadTimes::kNone; // the stamp of the line being put
};

// Into a string, for a copy; it stops once the string is longer than cap.
struct StringStampSink
{
    QString &out;
    qint64 cap = std::numeric_limits<qint64>::max();

    template <typename Units> bool units(const Units &units, qint64 from, qint64 to)
    {
        units.appendTo(out, from, to);
        return out.size() <= cap;
    }
    bool latin1(QLatin1String text)
    {
        out.append(text);
        return out.size() <= cap;
    }
};

} // namespace ostrel
