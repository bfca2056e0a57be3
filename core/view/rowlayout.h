#pragma once

#include "core/history/receivestore.h"
#include "core/view/glyphs.h"
#include "core/view/rowcheckpoints.h"

#include <limits>
#include <vector>

namespace ostrel {

// A row of the layout, by the units it holds.
struct LaidOutRow
{
    qint64 start = 0; // first unit
    qint64 end = 0;   // one past the last unit drawn; a line break's own units are not
    qint64 next = 0;  // where the following row starts
    bool last = true; // runs to the end of the content, so no row follows yet

    bool endsLine() const { return next > end; }
};

// What a layout found, to be taken over by another layout of the same content.
struct LayoutState
{
    RowCheckpoints checkpoints;
    RowPlace last;
    qint64 laidOut = 0;
    qint64 provisionalFrom = std::numeric_limits<qint64>::max();
};

// Where the receive box's rows begin when its content is word-wrapped to a width. Rows are laid
// out once, as the content is appended, and the start of every kCheckpointEvery-th row is kept as
// a checkpoint: any row is then found by laying out fewer than that many rows, whatever the box
// holds. A row's
// breaks depend only on where it starts, so the rows already laid out never change on append.
// Source is the store, or a snapshot of it read on a worker (SnapshotReader).
template <typename Source> class BasicRowLayout
{
public:
    // Rows break after spaces and around CJK characters; a word wider than a row breaks
    // anywhere. No row holds more units than this, whatever their widths.
    static constexpr qint64 kMaxRowUnits = 4095;
    static constexpr qint64 kCheckpointEvery = RowCheckpoints::kEvery;
    static constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();

    using Row = LaidOutRow;

    BasicRowLayout(const Source &store, const GlyphAdvances &advances);
    // At width, with no rows laid out yet: rows() lays them out.
    BasicRowLayout(const Source &store, const GlyphAdvances &advances, qint64 width);

    // In 1/64 pixel. Lays everything out again when it changes.
    void setWidth(qint64 width);
    qint64 width() const { return m_width; }
    // Hex groups ("XX ") that fill a row, 0 when hex digits are not all of one width.
    qint64 hexGroupsPerRow() const { return m_hexGroupsPerRow; }

    // Lays everything out again, for new advances.
    void relayout();
    // Forgets the rows and lays out none; rows(count) then lays out count more, as a worker does
    // a piece at a time, and says whether they reached the end.
    void resetRows();
    bool rows(qint64 count);
    // At width, only up to rows rows from start, which must be a row start (as a line start is at
    // every width), counted as row 0 on: a view of a few rows that a layout of all of them on a
    // worker replaces. Appends lay out no further than that.
    void layOutWindow(qint64 width, qint64 start, qint64 rows);
    bool isWindow() const { return m_rowLimit != kNoLimit; }
    // A window that appends laid out as far as it goes: what came after it has no rows.
    bool windowFull() const { return isWindow() && m_last.index >= m_rowLimit; }
    // What this layout found, taken whole (it is left with no rows), and taking over what another
    // found at the same width and advances.
    LayoutState takeRows();
    void adopt(LayoutState rows);
    // After adopt(), with rows of the content up to covered as it was then: moves them past what
    // was replaced since, when replaced is given, and lays out what came after.
    void caughtUp(qint64 covered, const ReceiveStore::Replacement *replaced);
    // After text or bytes were appended to a store that held oldLength units.
    void extend(qint64 oldLength);
    // After the content from position on was replaced; lays out again only from there.
    void relayoutFrom(qint64 position);
    // After the store gave up content for a notice, and perhaps took more since: the rows
    // after it move instead of being laid out again, so this costs what was replaced.
    void replaced(const ReceiveStore::Replacement &replacement);
    // After characters with provisional widths were measured: lays out again from the first
    // place one of them was laid out, if any.
    void remeasured();
    // How many rows the last change laid out, for whoever checks what a change costs.
    qint64 rowsLaidOut() const { return m_rowsLaidOut; }

    qint64 rowCount() const { return m_last.index + 1; }
    qint64 rowStart(qint64 index) const;
    // The row that holds position. Where a wrapped row ends and the next begins, the later one.
    qint64 rowOf(qint64 position) const;
    // The row that starts at start, which must be a row start.
    Row row(qint64 start) const;
    Row rowAt(qint64 index) const { return row(rowStart(index)); }

    qint64 heapBytes() const { return m_checkpoints.heapBytes(); }

    // Horizontal offset of position within row, in 1/64 pixel.
    qint64 offsetOf(const Row &row, qint64 position) const;
    // The boundary nearest to the offset within row; past its end, the row's end.
    qint64 positionAt(const Row &row, qint64 offset) const;

private:
    using Place = RowPlace;
    struct Scan;

    Place walk(Place from, qint64 rows, qint64 untilPosition, RowCheckpoints *checkpoints) const;
    qint64 rowsLeft(Place from) const
    {
        return m_rowLimit == kNoLimit ? kNoLimit : std::max<qint64>(m_rowLimit - from.index, 0);
    }
    bool moveRowsAfter(const ReceiveStore::Replacement &replacement, size_t kept, Place &at,
                       std::vector<qint64> &fresh);
    qint64 hexRowsAt(qint64 start, qint64 maxRows, qint64 untilPosition) const;
    template <typename Units>
    bool scanBlock(const Units &units, qint64 blockStart, Scan &scan, Row &row) const;
    qint64 takeAsciiRun(const uchar *from, qint64 available, Scan &scan) const;
    bool place(char32_t c, int units, Scan &scan, Row &row) const;
    void updateHexGroups();

    const Source &m_store;
    const GlyphAdvances &m_advances;
    qint64 m_width = 64 * 640;
    qint64 m_hexGroupsPerRow = 0;
    qint64 m_asciiAdvance = 0; // of every printable ASCII character, 0 when they differ
    RowCheckpoints m_checkpoints;
    Place m_last;
    qint64 m_laidOut = 0; // the content's length when it was last laid out
    mutable qint64 m_rowsLaidOut = 0;
    // The first position laid out with a provisional width, kNoLimit when none was.
    mutable qint64 m_provisionalFrom = kNoLimit;
    qint64 m_rowLimit = kNoLimit; // of a window
};

using RowLayout = BasicRowLayout<ReceiveStore>;

} // namespace ostrel
