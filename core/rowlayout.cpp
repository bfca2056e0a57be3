#include "core/rowlayout.h"

#include "core/hexrender.h"

#include <QChar>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace ostrel {

namespace {

struct Latin1Units
{
    const uchar *data;
    char16_t operator()(qint64 i) const { return data[i]; }
};

struct Utf16Units
{
    const char16_t *data;
    char16_t operator()(qint64 i) const { return data[i]; }
};

struct HexUnits
{
    const uchar *data;
    char16_t operator()(qint64 i) const
    {
        return hexUnit(data[i / kHexUnitsPerByte], int(i % kHexUnitsPerByte));
    }
};

// How many of the first n bytes are printable ASCII (space to tilde), eight at a time.
qint64 printableAsciiRun(const uchar *data, qint64 n)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHighs = 0x8080808080808080ULL;
    qint64 i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        const quint64 below = (word - kOnes * 0x20) & ~word & kHighs;          // some byte < 0x20
        const quint64 above = ((word + kOnes * (127 - 0x7E)) | word) & kHighs; // some > 0x7E
        if (below | above)
            break;
    }
    while (i < n && data[i] >= 0x20 && data[i] <= 0x7E)
        ++i;
    return i;
}

// Calls f(code point, units) for each character of text, a surrogate pair being one.
template <typename F> void forEachChar(QStringView text, F f)
{
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        int units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            units = 2;
        }
        if (!f(c, units))
            return;
        i += units;
    }
}

} // namespace

// The state of a row being laid out, carried from one block to the next.
struct RowLayout::Scan
{
    qint64 start = 0;
    qint64 pos = 0;
    qint64 x = 0;
    qint64 breakAt = -1; // the latest place after start where the row may break
};

RowLayout::RowLayout(const ReceiveStore &store, const GlyphAdvances &advances)
    : m_store(store)
    , m_advances(advances)
{
    relayout();
}

void RowLayout::setWidth(qint64 width)
{
    if (width == m_width)
        return;
    m_width = width;
    relayout();
}

void RowLayout::updateHexGroups()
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

void RowLayout::relayout()
{
    updateHexGroups();
    // Printable ASCII all of one width, as in a monospaced font, is laid out a run at a time.
    m_asciiAdvance = m_advances.entry(U' ');
    for (char32_t c = 0x21; c < 0x7F && m_asciiAdvance > 0; ++c) {
        if (m_advances.entry(c) != m_asciiAdvance)
            m_asciiAdvance = 0;
    }
    m_marks.assign(1, 0);
    m_blockHint = 0;
    m_last = walk(Place{}, kNoLimit, kNoLimit, &m_marks);
}

void RowLayout::extend(qint64 oldLength)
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
        if (m_last.index % kMarkEvery == 0)
            m_marks[size_t(m_last.index / kMarkEvery)] = m_last.start;
    }
    m_last = walk(m_last, kNoLimit, kNoLimit, &m_marks);
}

void RowLayout::relayoutFrom(qint64 position)
{
    // Rows before a kept row start end there, so they stand as they were; one that starts just
    // before position may join a line break there.
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), position - 1);
    const qint64 mark = std::max<qint64>(0, (after - m_marks.begin()) - 1);
    m_marks.resize(size_t(mark) + 1);
    m_blockHint = 0;
    m_last = walk(Place{m_marks.back(), mark * kMarkEvery}, kNoLimit, kNoLimit, &m_marks);
}

qint64 RowLayout::rowStart(qint64 index) const
{
    if (index >= m_last.index)
        return m_last.start;
    index = std::max<qint64>(index, 0);
    const qint64 mark = index / kMarkEvery;
    const Place from{m_marks[size_t(mark)], mark * kMarkEvery};
    return walk(from, index - from.index, kNoLimit, nullptr).start;
}

qint64 RowLayout::rowOf(qint64 position) const
{
    if (position >= m_last.start)
        return m_last.index;
    const auto after = std::upper_bound(m_marks.begin(), m_marks.end(), position);
    const qint64 mark = std::max<qint64>(0, (after - m_marks.begin()) - 1);
    const Place from{m_marks[size_t(mark)], mark * kMarkEvery};
    return walk(from, kNoLimit, position, nullptr).index;
}

RowLayout::Place RowLayout::walk(Place from, qint64 rows, qint64 untilPosition,
                                 std::vector<qint64> *marks) const
{
    Place at = from;
    const qint64 stop = rows == kNoLimit ? kNoLimit : from.index + rows;
    const qint64 groupUnits = m_hexGroupsPerRow * kHexUnitsPerByte;
    while (at.index < stop) {
        const int block = m_store.blockAt(at.start, m_blockHint);
        m_blockHint = block;
        const qint64 skip = hexRowsAt(at.start, block, stop - at.index, untilPosition);
        if (skip > 0) {
            if (marks) {
                const qint64 first = (at.index / kMarkEvery + 1) * kMarkEvery;
                for (qint64 r = first; r <= at.index + skip; r += kMarkEvery) {
                    if (r / kMarkEvery == qint64(marks->size()))
                        marks->push_back(at.start + (r - at.index) * groupUnits);
                }
            }
            at.start += skip * groupUnits;
            at.index += skip;
            continue;
        }
        const Row r = row(at.start);
        if (r.last || untilPosition < r.next)
            break;
        at = Place{r.next, at.index + 1};
        if (marks && at.index % kMarkEvery == 0 && at.index / kMarkEvery == qint64(marks->size()))
            marks->push_back(at.start);
    }
    return at;
}

// Whole rows of hex groups that follow from start without laying them out: a row that starts
// on a group in a run of hex holds exactly m_hexGroupsPerRow groups when the group after them
// is there to push the break.
qint64 RowLayout::hexRowsAt(qint64 start, int blockIndex, qint64 maxRows,
                            qint64 untilPosition) const
{
    if (m_hexGroupsPerRow <= 0 || blockIndex >= m_store.blockCount())
        return 0;
    const ReceiveStore::Block &b = m_store.block(blockIndex);
    if (b.kind != ReceiveStore::Kind::Hex || start < b.start
        || (start - b.start) % kHexUnitsPerByte)
        return 0;
    const qint64 groupsLeft = (b.end() - start) / kHexUnitsPerByte;
    if (groupsLeft < 1)
        return 0;
    qint64 rows = std::min((groupsLeft - 1) / m_hexGroupsPerRow, maxRows);
    if (untilPosition != kNoLimit)
        rows = std::min(rows, (untilPosition - start) / (m_hexGroupsPerRow * kHexUnitsPerByte));
    return std::max<qint64>(rows, 0);
}

template <typename Units>
bool RowLayout::scanBlock(const Units &units, qint64 blockStart, qint64 blockEnd, Scan &scan,
                          Row &row) const
{
    const qint64 start = scan.start;
    const qint64 length = m_store.length();
    qint64 p = scan.pos;
    qint64 x = scan.x;
    qint64 breakAt = scan.breakAt;
    const auto finish = [&](qint64 end, qint64 next) {
        row = Row{start, end, next, false};
        return true;
    };
    const auto unitAfter = [&](qint64 at) {
        return at < blockEnd ? units(at - blockStart) : m_store.unitAt(at);
    };
    while (p < blockEnd) {
        if (p - start >= kMaxRowUnits)
            return finish(breakAt > start ? breakAt : p, breakAt > start ? breakAt : p);
        if constexpr (std::is_same_v<Units, Latin1Units>) {
            // A run of printable ASCII that fits the row is taken whole: it holds no line end,
            // and of its characters only a space moves the place where the row may break.
            const qint64 fits = m_asciiAdvance > 0 ? (m_width - x) / m_asciiAdvance : 0;
            const qint64 most = std::min({fits, blockEnd - p, start + kMaxRowUnits - p});
            if (most > 1) {
                const uchar *from = units.data + (p - blockStart);
                const qint64 run = printableAsciiRun(from, most);
                for (qint64 i = run - 1; i >= 0; --i) {
                    if (from[i] == ' ') {
                        breakAt = p + i + 1;
                        break;
                    }
                }
                x += run * m_asciiAdvance;
                p += run;
                if (run > 0)
                    continue;
            }
        }
        char32_t c = units(p - blockStart);
        int size = 1;
        if (c == u'\n')
            return finish(p, p + 1);
        if (c == u'\r') {
            const bool pair = p + 1 < length && unitAfter(p + 1) == u'\n';
            return finish(p, p + (pair ? 2 : 1));
        }
        if (QChar::isHighSurrogate(c) && p + 1 < length) {
            const char16_t low = unitAfter(p + 1);
            if (QChar::isLowSurrogate(low)) {
                c = QChar::surrogateToUcs4(char16_t(c), low);
                size = 2;
            }
        }
        const quint16 entry = m_advances.entry(c);
        const qint64 advance = entry & GlyphAdvances::kAdvanceMask;
        if (c == u' ') {
            // A space that does not fit hangs at the end of its row.
            if (x + advance > m_width && p > start)
                return finish(p + 1, p + 1);
            x += advance;
            breakAt = ++p;
            continue;
        }
        const bool wide = entry & GlyphAdvances::kWide;
        if (wide && p > start)
            breakAt = p;
        if (x + advance > m_width && p > start)
            return finish(breakAt > start ? breakAt : p, breakAt > start ? breakAt : p);
        x += advance;
        p += size;
        if (wide)
            breakAt = p;
    }
    scan.pos = p;
    scan.x = x;
    scan.breakAt = breakAt;
    return false;
}

RowLayout::Row RowLayout::row(qint64 start) const
{
    const qint64 length = m_store.length();
    Row result{start, length, length, true};
    if (start >= length)
        return Row{start, start, start, true};
    int block = m_store.blockAt(start, m_blockHint);
    m_blockHint = block;
    if (hexRowsAt(start, block, 1, kNoLimit) == 1) {
        const qint64 end = start + m_hexGroupsPerRow * kHexUnitsPerByte;
        return Row{start, end, end, false};
    }
    Scan scan;
    scan.start = start;
    scan.pos = start;
    for (; block < m_store.blockCount(); ++block) {
        const ReceiveStore::Block &b = m_store.block(block);
        if (b.end() <= scan.pos)
            continue;
        const ReceiveStore::BlockData d = m_store.data(block);
        bool done = false;
        switch (b.kind) {
        case ReceiveStore::Kind::Latin1:
            done = scanBlock(Latin1Units{reinterpret_cast<const uchar *>(d.bytes.constData())},
                             b.start, b.end(), scan, result);
            break;
        case ReceiveStore::Kind::Utf16:
            done = scanBlock(Utf16Units{reinterpret_cast<const char16_t *>(d.wide.constData())},
                             b.start, b.end(), scan, result);
            break;
        case ReceiveStore::Kind::Hex:
            done = scanBlock(HexUnits{reinterpret_cast<const uchar *>(d.bytes.constData())},
                             b.start, b.end(), scan, result);
            break;
        }
        if (done)
            return result;
    }
    return result;
}

qint64 RowLayout::offsetOf(const Row &row, qint64 position) const
{
    const qint64 to = std::clamp(position, row.start, row.end);
    qint64 x = 0;
    forEachChar(m_store.mid(row.start, to - row.start), [&](char32_t c, int) {
        x += m_advances.advance(c);
        return true;
    });
    return x;
}

qint64 RowLayout::positionAt(const Row &row, qint64 offset) const
{
    qint64 x = 0;
    qint64 at = row.start;
    bool found = false;
    forEachChar(m_store.mid(row.start, row.end - row.start), [&](char32_t c, int units) {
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

} // namespace ostrel
