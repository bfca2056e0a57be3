#pragma once

#include "core/history/receivestore.h"
#include "core/view/rowlayout.h"

#include <algorithm>

namespace ostrel {

// The caret and the selection in the receive history, and every way the keyboard and the mouse
// move them, without the widget. Positions count UTF-16 units, as the store does; the history
// and its rows are read, never changed.
class ReceiveCursor
{
public:
    enum class Move : quint8 {
        NextChar,
        PreviousChar,
        NextRow,
        PreviousRow,
        NextPage,
        PreviousPage,
        RowStart,
        RowEnd,
        DocumentStart,
        DocumentEnd,
    };

    // Where a point lands: a position, and whether it lies past the end of a wrapped row
    // rather than at the start of the next.
    struct Target
    {
        qint64 position = 0;
        bool atRowEnd = false;
    };

    ReceiveCursor(const ReceiveStore &store, const RowLayout &layout);

    qint64 caret() const { return m_caret; }
    qint64 anchor() const { return m_anchor; }
    bool atRowEnd() const { return m_atRowEnd; }
    bool hasSelection() const { return m_anchor != m_caret; }
    qint64 selectionStart() const { return std::min(m_anchor, m_caret); }
    qint64 selectionEnd() const { return std::max(m_anchor, m_caret); }

    // One step of the caret, extending the selection when select; page is the rows in view.
    // Returns whether anything the user sees changed.
    bool move(Move kind, bool select, qint64 page = 1);
    // To a position, as a click puts it; newGoal forgets the column that moves up and down
    // keep to.
    bool moveTo(Target target, bool select, bool newGoal = true);
    bool setSelection(qint64 anchor, qint64 caret);
    void selectAll();
    // The run of non-space characters around position, within its row.
    bool selectWordAt(qint64 position);
    // Back at the start of emptied or replaced content.
    void reset();
    // After content was given up: where each end now is.
    template <typename Moved> void follow(Moved moved)
    {
        m_caret = moved(m_caret);
        m_anchor = moved(m_anchor);
        m_desiredOffset = -1;
    }

    // The row the caret is drawn on: where a wrapped row ends, the caret may sit at its end.
    qint64 caretRow() const;
    // Where a horizontal offset, in 1/64 pixel, lands in a row.
    Target targetAt(qint64 row, qint64 offset) const;

private:
    bool place(qint64 position, bool select, bool atRowEnd = false);
    bool moveByRows(qint64 rows, bool select);
    qint64 nextBoundary(qint64 at) const;
    qint64 previousBoundary(qint64 at) const;
    Target endOf(const RowLayout::Row &row, qint64 position) const;

    const ReceiveStore &m_store;
    const RowLayout &m_layout;
    qint64 m_caret = 0;
    qint64 m_anchor = 0;
    bool m_atRowEnd = false;
    qint64 m_desiredOffset = -1; // kept while moving up and down, in 1/64 pixel
};

} // namespace ostrel
