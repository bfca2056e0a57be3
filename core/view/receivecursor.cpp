/*
 * Turns key steps, clicks and selection requests into a caret and an anchor within the receive
 * text. Nearly all of them end in place(), which clamps the position and tells whether anything
 * changed. The end of a wrapped row and the start of the next can be one position, so m_atRowEnd
 * keeps which of the two rows the caret is on. Moves by rows also share m_desiredOffset, the
 * horizontal offset they aim for, where -1 means none is held.
 */
#include "core/view/receivecursor.h"

#include "core/text/codepoints.h"

namespace ostrel {

ReceiveCursor::ReceiveCursor(const ReceiveStore &store, const RowLayout &layout)
    : m_store(store)
    , m_layout(layout)
{}

bool ReceiveCursor::place(qint64 position, bool select, bool atRowEnd)
{
    position = std::clamp<qint64>(position, 0, m_store.length());
    // Compared before the members are overwritten. Dropping a selection counts as a change even if
    // the caret stays put.
    const bool changed =
        position != m_caret || (!select && m_anchor != position) || atRowEnd != m_atRowEnd;
    m_caret = position;
    if (!select)
        m_anchor = position;
    m_atRowEnd = atRowEnd;
    return changed;
}

bool ReceiveCursor::move(Move kind, bool select, qint64 page)
{
    // Row and page moves go first because they must keep m_desiredOffset, which the other moves
    // drop below.
    switch (kind) {
    case Move::NextRow:
        return moveByRows(1, select);
    case Move::PreviousRow:
        return moveByRows(-1, select);
    case Move::NextPage:
        return moveByRows(page, select);
    case Move::PreviousPage:
        return moveByRows(-page, select);
    default:
        break;
    }
    m_desiredOffset = -1;
    switch (kind) {
    case Move::NextChar:
        // Without select, a selection collapses to its edge instead of stepping: with 3 to 7
        // selected, NextChar gives 7 and PreviousChar 3.
        return place(hasSelection() && !select ? selectionEnd() : nextBoundary(m_caret), select);
    case Move::PreviousChar:
        return place(hasSelection() && !select ? selectionStart() : previousBoundary(m_caret),
                     select);
    case Move::RowStart:
        return place(m_layout.rowStart(caretRow()), select);
    case Move::RowEnd: {
        const RowLayout::Row row = m_layout.rowAt(caretRow());
        return moveTo(endOf(row, row.end), select);
    }
    case Move::DocumentStart:
        return place(0, select);
    default:
        return place(m_store.length(), select);
    }
}

bool ReceiveCursor::moveTo(Target target, bool select, bool newGoal)
{
    if (newGoal)
        m_desiredOffset = -1;
    return place(target.position, select, target.atRowEnd);
}

bool ReceiveCursor::setSelection(qint64 anchor, qint64 caret)
{
    m_anchor = std::clamp<qint64>(anchor, 0, m_store.length());
    m_desiredOffset = -1;
    return place(caret, true);
}

void ReceiveCursor::selectAll()
{
    m_anchor = 0;
    m_caret = m_store.length();
    m_atRowEnd = false;
    m_desiredOffset = -1;
}

bool ReceiveCursor::selectWordAt(qint64 position)
{
    const RowLayout::Row row = m_layout.rowAt(m_layout.rowOf(position));
    const QString text = m_store.mid(row.start, row.end - row.start);
    const auto isWord = [&](qint64 at) {
        return at >= 0 && at < text.size() && !text[qsizetype(at)].isSpace();
    };
    // Offsets within the row. In a row "ab cd" starting at 10, position 12 selects 10 to 12;
    // between two spaces the selection is empty.
    qint64 from = position - row.start;
    qint64 to = from;
    while (isWord(from - 1))
        --from;
    while (isWord(to))
        ++to;
    return setSelection(row.start + from, row.start + to);
}

void ReceiveCursor::reset()
{
    m_caret = m_anchor = 0;
    m_atRowEnd = false;
    m_desiredOffset = -1;
}

qint64 ReceiveCursor::caretRow() const
{
    const qint64 row = m_layout.rowOf(m_caret);
    // The flag counts only while the row before still runs on exactly at the caret, as a new
    // layout may have moved the row ends.
    if (m_atRowEnd && row > 0 && m_layout.rowStart(row) == m_caret) {
        const RowLayout::Row before = m_layout.rowAt(row - 1);
        if (!before.endsLine() && before.next == m_caret)
            return row - 1;
    }
    return row;
}

ReceiveCursor::Target ReceiveCursor::targetAt(qint64 row, qint64 offset) const
{
    const RowLayout::Row at = m_layout.rowAt(row);
    return endOf(at, m_layout.positionAt(at, offset));
}

ReceiveCursor::Target ReceiveCursor::endOf(const RowLayout::Row &row, qint64 position) const
{
    return Target{position, position == row.end && !row.endsLine() && !row.last};
}

bool ReceiveCursor::moveByRows(qint64 rows, bool select)
{
    const qint64 from = caretRow();
    // Taken once per run of row moves, so crossing a short row doesn't lose the column.
    if (m_desiredOffset < 0)
        m_desiredOffset = m_layout.offsetOf(m_layout.rowAt(from), m_caret);
    // From row 2, a page of 10 up stops at row 0; the next one goes to position 0.
    const qint64 to = std::clamp<qint64>(from + rows, 0, m_layout.rowCount() - 1);
    // Past the first or last row the caret goes to that end of the text.
    if (to == from)
        return place(rows < 0 ? 0 : m_store.length(), select);
    const RowLayout::Row target = m_layout.rowAt(to);
    return moveTo(endOf(target, m_layout.positionAt(target, m_desiredOffset)), select, false);
}

// A CR LF pair and a surrogate pair are each one step.
qint64 ReceiveCursor::nextBoundary(qint64 at) const
{
    const char16_t u = m_store.unitAt(at);
    // In "a", CR, LF the caret steps from 1 to 3; at the end, min() holds it there.
    const char16_t after = m_store.unitAt(at + 1);
    const bool pair = (u == u'\r' && after == u'\n') || codepoints::splitsPair(u, after);
    return std::min(at + (pair ? 2 : 1), m_store.length());
}

qint64 ReceiveCursor::previousBoundary(qint64 at) const
{
    const char16_t u = m_store.unitAt(at - 1);
    const char16_t before = m_store.unitAt(at - 2);
    const bool pair = (u == u'\n' && before == u'\r') || codepoints::splitsPair(before, u);
    return std::max<qint64>(at - (pair ? 2 : 1), 0);
}

} // namespace ostrel
