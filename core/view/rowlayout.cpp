#include "core/view/rowlayout.h"

#include "core/history/snapshotreader.h"
#include "core/text/codepoints.h"
#include "core/text/hexrender.h"

#include <QChar>

#include <algorithm>
#include <type_traits>

namespace ostrel {

// The state of a row being laid out, carried from one block to the next.
template <typename Source> struct BasicRowLayout<Source>::Scan
{
    qint64 start = 0;
    qint64 pos = 0;
    qint64 x = 0;
    qint64 breakAt = -1; // the latest place after start where the row may break

    bool finish(Row &row, qint64 end, qint64 next) const
    {
        row = Row{start, end, next, false};
        return true;
    }
    // At the latest break, or where the row is when it has none.
    bool finishAtBreak(Row &row) const
    {
        const qint64 at = breakAt > start ? breakAt : pos;
        return finish(row, at, at);
    }
};

template <typename Source>
BasicRowLayout<Source>::BasicRowLayout(const Source &store, const GlyphAdvances &advances)
    : m_store(store)
    , m_advances(advances)
{
    relayout();
}

template <typename Source> void BasicRowLayout<Source>::setWidth(qint64 width)
{
    if (width == m_width)
        return;
    m_width = width;
    relayout();
}

template <typename Source> void BasicRowLayout<Source>::updateHexGroups()
{
    m_hexGroupsPerRow = 0;
    const qint64 digit = m_advances.advance(U'0');
    for (unsigned n = 0; n < 16; ++n) {
        if (m_advances.advance(hexDigit(n)) != digit)
            return;
    }
    const qint64 group = 2 * digit + m_advances.advance(U' ');
    if (digit <= 0 || 2 * digit > m_width)
        return;
    // A group fits while its digits do; its space may hang past the edge.
    m_hexGroupsPerRow =
        std::min((m_width - 2 * digit) / group + 1, kMaxRowUnits / kHexUnitsPerByte);
}

template <typename Source> void BasicRowLayout<Source>::relayout()
{
    resetRows();
    m_last = walk(Place{}, kNoLimit, kNoLimit, &m_checkpoints);
    m_laidOut = m_store.length();
}

template <typename Source>
BasicRowLayout<Source>::BasicRowLayout(const Source &store, const GlyphAdvances &advances,
                                       qint64 width)
    : m_store(store)
    , m_advances(advances)
    , m_width(width)
{
    resetRows();
}

template <typename Source> void BasicRowLayout<Source>::resetRows()
{
    updateHexGroups();
    // Printable ASCII all of one width, as in a monospaced font, is laid out a run at a time.
    m_asciiAdvance = m_advances.entry(U' ');
    for (char32_t c = 0x21; c < 0x7F && m_asciiAdvance > 0; ++c) {
        if (m_advances.entry(c) != m_asciiAdvance)
            m_asciiAdvance = 0;
    }
    m_checkpoints.reset();
    m_rowsLaidOut = 0;
    m_provisionalFrom = kNoLimit;
    m_rowLimit = kNoLimit;
    m_last = Place{};
    m_laidOut = 0;
}

template <typename Source> bool BasicRowLayout<Source>::rows(qint64 count)
{
    const qint64 stop = m_last.index + count;
    m_last = walk(m_last, count, kNoLimit, &m_checkpoints);
    m_laidOut = m_store.length();
    return m_last.index < stop;
}

template <typename Source>
void BasicRowLayout<Source>::layOutWindow(qint64 width, qint64 start, qint64 rows)
{
    m_width = width;
    resetRows();
    m_checkpoints.setLastStart(start);
    m_rowLimit = rows;
    m_last = walk(Place{start, 0}, rows, kNoLimit, &m_checkpoints);
    m_laidOut = m_store.length();
}

template <typename Source> LayoutState BasicRowLayout<Source>::takeRows()
{
    LayoutState rows{std::move(m_checkpoints), m_last, m_laidOut, m_provisionalFrom};
    resetRows();
    return rows;
}

template <typename Source> void BasicRowLayout<Source>::adopt(LayoutState rows)
{
    m_checkpoints = std::move(rows.checkpoints);
    m_last = rows.last;
    m_laidOut = rows.laidOut;
    m_provisionalFrom = rows.provisionalFrom;
    m_rowLimit = kNoLimit;
}

// Drops give up the oldest, which the rows move past; one that reached beyond what they covered
// leaves only the rows before it, and the rest, which came since, is laid out.
template <typename Source>
void BasicRowLayout<Source>::caughtUp(qint64 covered, const ReceiveStore::Replacement *replaced)
{
    if (!replaced)
        extend(covered);
    else if (replaced->at + replaced->removed <= covered)
        this->replaced(*replaced);
    else
        relayoutFrom(replaced->at);
}

template <typename Source> void BasicRowLayout<Source>::extend(qint64 oldLength)
{
    if (oldLength < m_last.start) { // the store was emptied or replaced
        relayout();
        return;
    }
    // A CR that ended the content was taken as a lone line break; an LF that follows it now
    // belongs to the same break, so the row after it starts one unit later.
    if (oldLength > 0 && m_last.start == oldLength && m_store.unitAt(oldLength - 1) == u'\r'
        && m_store.unitAt(oldLength) == u'\n') {
        m_last.start = oldLength + 1;
        if (m_checkpoints.last().index == m_last.index)
            m_checkpoints.setLastStart(m_last.start);
    }
    m_rowsLaidOut = 0;
    m_last = walk(m_last, rowsLeft(m_last), kNoLimit, &m_checkpoints);
    m_laidOut = m_store.length();
}

template <typename Source> void BasicRowLayout<Source>::relayoutFrom(qint64 position)
{
    // Rows before a kept row start end there, so they stand as they were; one that starts just
    // before position may join a line break there.
    m_checkpoints.keep(m_checkpoints.beforePosition(position - 1) + 1);
    m_rowsLaidOut = 0;
    if (m_provisionalFrom >= m_checkpoints.last().start)
        m_provisionalFrom = kNoLimit; // laid out again, and noted again where still provisional
    m_last = walk(m_checkpoints.last(), rowsLeft(m_checkpoints.last()), kNoLimit, &m_checkpoints);
    m_laidOut = m_store.length();
}

template <typename Source> void BasicRowLayout<Source>::remeasured()
{
    if (m_provisionalFrom != kNoLimit)
        relayoutFrom(m_provisionalFrom);
}

template <typename Source>
void BasicRowLayout<Source>::replaced(const ReceiveStore::Replacement &replacement)
{
    if (m_provisionalFrom != kNoLimit && m_provisionalFrom >= replacement.at) {
        const qint64 removedEnd = replacement.at + replacement.removed;
        m_provisionalFrom = m_provisionalFrom >= removedEnd
                                ? m_provisionalFrom + replacement.inserted - replacement.removed
                                : replacement.at;
    }
    const size_t kept = m_checkpoints.beforePosition(replacement.at - 1) + 1;
    Place at = m_checkpoints.at(kept - 1);
    std::vector<qint64> fresh;
    m_rowsLaidOut = 0;
    if (moveRowsAfter(replacement, kept, at, fresh)) {
        const qint64 laidOut = m_laidOut + replacement.inserted - replacement.removed;
        const qint64 rowsAdded = m_rowsLaidOut;
        extend(laidOut); // what came with the change
        m_rowsLaidOut += rowsAdded;
        return;
    }
    // Rows never fell in with those laid out before: the rest is laid out again.
    m_checkpoints.keep(kept);
    for (const qint64 start : fresh)
        m_checkpoints.push(start);
    const qint64 rowsBefore = m_rowsLaidOut;
    m_last = walk(at, rowsLeft(at), kNoLimit, &m_checkpoints);
    m_rowsLaidOut += rowsBefore;
    m_laidOut = m_store.length();
}

// Lays out the rows from `at` through the replacement until one starts where a checkpoint
// stood before, moved: from there on the rows are those laid out before. Row breaks depend
// only on where a row starts, and every line end starts a row.
template <typename Source>
bool BasicRowLayout<Source>::moveRowsAfter(const ReceiveStore::Replacement &replacement,
                                           size_t kept, Place &at, std::vector<qint64> &fresh)
{
    constexpr qint64 kRowsToFallIn = 8 * kCheckpointEvery;
    const qint64 moved = replacement.inserted - replacement.removed;
    const qint64 changedEnd = replacement.at + replacement.inserted;
    size_t tail = m_checkpoints.fromPosition(replacement.at + replacement.removed);
    qint64 nextIndex = at.index + kCheckpointEvery;
    for (qint64 after = 0; after < kRowsToFallIn && tail < m_checkpoints.count();) {
        const Row r = row(at.start);
        ++m_rowsLaidOut;
        if (r.last)
            return false;
        at = Place{r.next, at.index + 1};
        if (at.index == nextIndex) {
            fresh.push_back(at.start);
            nextIndex += kCheckpointEvery;
        }
        if (at.start < changedEnd)
            continue;
        ++after;
        while (tail < m_checkpoints.count() && m_checkpoints.start(tail) < at.start - moved)
            ++tail;
        if (tail < m_checkpoints.count() && m_checkpoints.start(tail) == at.start - moved) {
            if (!fresh.empty() && fresh.back() == at.start)
                fresh.pop_back(); // the checkpoint that stood here stays, moved
            const qint64 rowsMoved = at.index - m_checkpoints.at(tail).index;
            m_checkpoints.splice(kept, fresh, tail, moved, rowsMoved);
            m_last = Place{m_last.start + moved, m_last.index + rowsMoved};
            return true;
        }
    }
    return false;
}

template <typename Source> qint64 BasicRowLayout<Source>::rowStart(qint64 index) const
{
    if (index >= m_last.index)
        return m_last.start;
    const Place from = m_checkpoints.beforeRow(std::max<qint64>(index, 0));
    return walk(from, std::max<qint64>(index, 0) - from.index, kNoLimit, nullptr).start;
}

template <typename Source> qint64 BasicRowLayout<Source>::rowOf(qint64 position) const
{
    if (position >= m_last.start)
        return m_last.index;
    const Place from = m_checkpoints.at(m_checkpoints.beforePosition(position));
    return walk(from, kNoLimit, position, nullptr).index;
}

template <typename Source>
typename BasicRowLayout<Source>::Place
BasicRowLayout<Source>::walk(Place from, qint64 rows, qint64 untilPosition,
                             RowCheckpoints *checkpoints) const
{
    Place at = from;
    const qint64 stop = rows == kNoLimit ? kNoLimit : from.index + rows;
    const qint64 groupUnits = m_hexGroupsPerRow * kHexUnitsPerByte;
    while (at.index < stop) {
        const qint64 skip = hexRowsAt(at.start, stop - at.index, untilPosition);
        if (skip > 0) {
            if (checkpoints) {
                for (qint64 r = checkpoints->nextIndex(); r > at.index && r <= at.index + skip;
                     r = checkpoints->nextIndex())
                    checkpoints->push(at.start + (r - at.index) * groupUnits);
            }
            at.start += skip * groupUnits;
            at.index += skip;
            m_rowsLaidOut += checkpoints != nullptr;
            continue;
        }
        const Row r = row(at.start);
        m_rowsLaidOut += checkpoints != nullptr;
        if (r.last || untilPosition < r.next)
            break;
        at = Place{r.next, at.index + 1};
        if (checkpoints && at.index == checkpoints->nextIndex())
            checkpoints->push(at.start);
    }
    return at;
}

// Whole rows of hex groups that follow from start without laying them out: a row that starts
// on a group in a run of hex holds exactly m_hexGroupsPerRow groups when the group after them
// is there to push the break.
template <typename Source>
qint64 BasicRowLayout<Source>::hexRowsAt(qint64 start, qint64 maxRows, qint64 untilPosition) const
{
    if (m_hexGroupsPerRow <= 0 || start >= m_store.length())
        return 0;
    const ReceiveStore::BlockInfo b = m_store.runAt(start);
    if (b.kind != BlockKind::Hex || start < b.start || (start - b.start) % kHexUnitsPerByte)
        return 0;
    const qint64 groupsLeft = (b.end() - start) / kHexUnitsPerByte;
    if (groupsLeft < 1)
        return 0;
    qint64 rows = std::min((groupsLeft - 1) / m_hexGroupsPerRow, maxRows);
    if (untilPosition != kNoLimit)
        rows = std::min(rows, (untilPosition - start) / (m_hexGroupsPerRow * kHexUnitsPerByte));
    return std::max<qint64>(rows, 0);
}

// A run of printable ASCII that fits the row is taken whole: it holds no line end, and of its
// characters only a space moves the place where the row may break.
template <typename Source>
qint64 BasicRowLayout<Source>::takeAsciiRun(const uchar *from, qint64 available, Scan &scan) const
{
    const qint64 fits = m_asciiAdvance > 0 ? (m_width - scan.x) / m_asciiAdvance : 0;
    const qint64 most = std::min({fits, available, scan.start + kMaxRowUnits - scan.pos});
    if (most <= 1)
        return 0;
    const qint64 run = printableAsciiRun(from, most);
    for (qint64 i = run - 1; i >= 0; --i) {
        if (from[i] == ' ') {
            scan.breakAt = scan.pos + i + 1;
            break;
        }
    }
    scan.x += run * m_asciiAdvance;
    scan.pos += run;
    return run;
}

// Places one character that is not a line end; true when it ends the row instead.
template <typename Source>
bool BasicRowLayout<Source>::place(char32_t c, int units, Scan &scan, Row &row) const
{
    const quint16 entry = m_advances.entry(c);
    const qint64 advance = entry & GlyphAdvances::kAdvanceMask;
    if (entry & GlyphAdvances::kProvisional)
        m_provisionalFrom = std::min(m_provisionalFrom, scan.pos);
    if (c == u' ') {
        // A space that does not fit hangs at the end of its row.
        if (scan.x + advance > m_width && scan.pos > scan.start)
            return scan.finish(row, scan.pos + 1, scan.pos + 1);
        scan.x += advance;
        scan.breakAt = ++scan.pos;
        return false;
    }
    const bool breaksAround = entry & GlyphAdvances::kWide;
    if (breaksAround && scan.pos > scan.start)
        scan.breakAt = scan.pos;
    if (scan.x + advance > m_width && scan.pos > scan.start)
        return scan.finishAtBreak(row);
    scan.x += advance;
    scan.pos += units;
    if (breaksAround)
        scan.breakAt = scan.pos;
    return false;
}

template <typename Source>
template <typename Units>
bool BasicRowLayout<Source>::scanBlock(const Units &units, qint64 blockStart, Scan &carried,
                                       Row &row) const
{
    Scan scan = carried; // a local the compiler keeps in registers, whatever the data aliases
    const qint64 blockEnd = blockStart + units.length();
    const qint64 length = m_store.length();
    const auto unitAfter = [&](qint64 at) {
        return at < blockEnd ? units(at - blockStart) : m_store.unitAt(at);
    };
    while (scan.pos < blockEnd) {
        if (scan.pos - scan.start >= kMaxRowUnits)
            return scan.finishAtBreak(row);
        if constexpr (std::is_same_v<Units, Latin1Units>) {
            if (takeAsciiRun(units.data + (scan.pos - blockStart), blockEnd - scan.pos, scan) > 0)
                continue;
        }
        const char16_t u = units(scan.pos - blockStart);
        if (u == u'\n')
            return scan.finish(row, scan.pos, scan.pos + 1);
        if (u == u'\r') {
            const bool pair = scan.pos + 1 < length && unitAfter(scan.pos + 1) == u'\n';
            return scan.finish(row, scan.pos, scan.pos + (pair ? 2 : 1));
        }
        char32_t c = u;
        int size = 1;
        if (QChar::isHighSurrogate(u) && scan.pos + 1 < length) {
            const char16_t low = unitAfter(scan.pos + 1);
            if (codepoints::splitsPair(u, low)) {
                c = QChar::surrogateToUcs4(u, low);
                size = 2;
            }
        }
        if (place(c, size, scan, row))
            return true;
    }
    carried = scan;
    return false;
}

template <typename Source>
typename BasicRowLayout<Source>::Row BasicRowLayout<Source>::row(qint64 start) const
{
    const qint64 length = m_store.length();
    if (start >= length)
        return Row{start, start, start, true};
    if (hexRowsAt(start, 1, kNoLimit) == 1) {
        const qint64 end = start + m_hexGroupsPerRow * kHexUnitsPerByte;
        return Row{start, end, end, false};
    }
    Row result{start, length, length, true};
    Scan scan;
    scan.start = start;
    scan.pos = start;
    m_store.forEachRun(start, length, [&](qint64 blockStart, const auto &units) {
        return !scanBlock(units, blockStart, scan, result);
    });
    return result;
}

template <typename Source>
qint64 BasicRowLayout<Source>::offsetOf(const Row &row, qint64 position) const
{
    const qint64 to = std::clamp(position, row.start, row.end);
    qint64 x = 0;
    codepoints::forEach(m_store.mid(row.start, to - row.start), [&](char32_t c, int) {
        x += m_advances.advance(c);
        return true;
    });
    return x;
}

template <typename Source>
qint64 BasicRowLayout<Source>::positionAt(const Row &row, qint64 offset) const
{
    qint64 x = 0;
    qint64 at = row.start;
    bool found = false;
    codepoints::forEach(m_store.mid(row.start, row.end - row.start), [&](char32_t c, int units) {
        const qint64 advance = m_advances.advance(c);
        if (offset < x + advance / 2) {
            found = true;
            return false;
        }
        x += advance;
        at += units;
        return true;
    });
    return found ? at : row.end;
}

template class BasicRowLayout<ReceiveStore>;
template class BasicRowLayout<SnapshotReader>;

} // namespace ostrel
