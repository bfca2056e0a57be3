#pragma once

#include "core/history/receivestore.h"
#include "core/receivedinput.h"
#include "core/view/glyphs.h"
#include "core/view/receivehistory.h"
#include "core/view/relayoutjob.h"
#include "core/view/rowlayout.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

// What the receive box shows, without the widget: the history, how wide its characters are,
// its rows at the current width and which of them are in view. Several views may show one
// history, each with its own advances, rows and place in them. The widget tells it how many
// rows fit (the page) and whether the user holds a selection; appends say what they changed.
class ReceiveView
{
public:
    // What one append changed, for whoever follows the content.
    struct Change
    {
        qint64 oldLength = 0;
        // The oldest content gave way to a mark: positions after it moved.
        bool replaced = false;
        ReceiveStore::Replacement replacement;
        // Whether any of it reached the rows in view, which then need a repaint.
        bool inView = true;
        // False only when relieving memory found nothing to give up.
        bool changed = true;

        // Where a position before the append is now.
        qint64 moved(qint64 position) const;
    };

    // How the widget stands when content arrives: the rows that fit, and the user's selection,
    // held or being dragged, which keeps the view where it is.
    struct Reading
    {
        int page = 1;
        qint64 anchor = 0;
        qint64 caret = 0;
        bool dragging = false;
    };

    // What a view hears when another view of its history changed the content: how its widget
    // stands, what an append changed for it, and that the content was set or emptied.
    struct Others
    {
        std::function<Reading()> reading;
        std::function<void(const Change &)> appended;
        std::function<void()> replaced;
    };

    ReceiveView();
    // With a history other than the default one: another budget, or a file that fails.
    explicit ReceiveView(const ReceiveStore::Options &options);
    // One more view of a history that others show: it has no rows until relayoutAt().
    explicit ReceiveView(std::shared_ptr<ReceiveHistory> history);
    ~ReceiveView();
    ReceiveView(const ReceiveView &) = delete;
    ReceiveView &operator=(const ReceiveView &) = delete;

    const std::shared_ptr<ReceiveHistory> &history() const { return m_history; }
    void setOthers(Others others) { m_others = std::move(others); }
    ReceiveStore &store() { return m_store; }
    const ReceiveStore &store() const { return m_store; }
    RowLayout &layout() { return m_layout; }
    const RowLayout &layout() const { return m_layout; }
    GlyphAdvances &advances() { return m_advances; }
    const GlyphAdvances &advances() const { return m_advances; }

    // The first row in view.
    qint64 top() const { return m_top; }
    // The view shows the end; appends alone never make it false.
    bool atEnd() const { return m_atEnd; }
    // Appended to while the user was reading.
    bool unseen() const { return m_unseen; }
    void setUnseen(bool unseen) { m_unseen = unseen; }

    qint64 maxTop(int page) const;
    // Moves the view, within the content; whether the top row changed.
    bool setTop(qint64 row, int page);
    // Shows the end, which the rows shown during a relayout may not have reached; again, when
    // they did but no longer reach it.
    void showEnd(int page, bool again = false);
    // Whether a row is below the view.
    bool belowView(qint64 row, int page) const { return row >= m_top + page; }

    // Each appends, lays out and places the view in one pass.
    Change appendText(QStringView text, const Reading &reading);
    Change appendLatin1(QByteArrayView text, const Reading &reading);
    Change appendHex(QByteArrayView bytes, const Reading &reading);
    Change append(const ReceivedInput &input, const Reading &reading);
    // After an allocation failed on the way here: the oldest content gives way to a mark.
    Change relieveMemory(const Reading &reading);

    // Gives the advances a new budget, measures with it the characters laid out with
    // provisional widths and lays out again from the first of them; whether any was measured.
    bool measurePending(int budget, int page);

    // Replaces the whole content, or empties it, shown from the start; whether it changed.
    bool setText(QStringView text);
    bool clear();

    // Lays out again with `relayout`, then shows the end if toEnd, else the top row's text.
    template <typename Relayout> void relayoutKeepingTop(Relayout relayout, bool toEnd, int page)
    {
        const qint64 row = topRowAfter(relayout, [](qint64 position) { return position; });
        setTop(toEnd ? maxTop(page) : row, page);
    }
    // Histories longer than this are laid out again on a worker; at about a unit a nanosecond,
    // one this long is laid out at once in some 20 ms.
    static constexpr qint64 kBackgroundRelayoutUnits = 16 * 1024 * 1024;
    void setBackgroundRelayoutUnits(qint64 units) { m_backgroundUnits = units; }
    // Lays out again at width with the advances as they are now, then shows the end if toEnd,
    // else the top row's text. A large history is laid out on a worker, and meanwhile a few rows
    // around that text are shown, laid out at once; done is called on the worker once
    // finishRelayout() can take the rows over. Another call meanwhile starts it again.
    void relayoutAt(qint64 width, bool toEnd, int page, std::function<void()> done = {});
    // The rows shown are the few around the top, until finishRelayout().
    bool relayingOut() const { return m_job != nullptr; }
    // The worker's rows are ready for finishRelayout().
    bool relayoutReady() const { return m_job && m_job->finished(); }
    // Takes over the worker's rows, once they are ready, and lays out what arrived meanwhile;
    // whether it did.
    bool finishRelayout(int page);

    // Whether the end was in view as the page was when its size last changed.
    bool endWasInView() const { return m_top + m_laidOutPage >= m_layout.rowCount(); }
    void setLaidOutPage(int page) { m_laidOutPage = page; }

    // The time a row is stamped with: a row that begins a line, and every row of hex data,
    // takes the time of its first unit's read; any other row, or one with no read, none
    // (ReadTimes::kNone). startsLine: the row is the first, or the row before it ended a line.
    qint64 rowStamp(const RowLayout::Row &row, bool startsLine) const;
    // A row as drawn: control characters as their symbols, hex bytes as digits.
    QString shownRowText(qint64 row) const;
    // Stored text as drawn, in place; a surrogate pair stays as it is.
    static void toShown(QString &text);

    qint64 heapBytes() const { return m_store.heapBytes() + m_layout.heapBytes(); }

private:
    // Lays out again with `relayout`; the row that then holds the text the top row began with,
    // after `moved` maps where that is.
    template <typename Relayout, typename Moved> qint64 topRowAfter(Relayout relayout, Moved moved)
    {
        const qint64 topRowStart = moved(m_layout.rowStart(m_top));
        relayout();
        return m_layout.rowOf(topRowStart);
    }
    void restart();
    void restartAll();
    Change follow(qint64 oldLength, bool replaced, const ReceiveStore::Replacement &replacement,
                  const Reading &reading);
    void othersArrived(qint64 oldLength, bool replaced,
                       const ReceiveStore::Replacement &replacement);
    void startRelayout(qint64 width, qint64 topText, bool toEnd, int page);
    void showWindowAt(qint64 width, qint64 topText, bool toEnd, int page);
    void showWindow(qint64 width, qint64 topText, int page);
    void replacedDuringRelayout(const Change &change, int page);
    qint64 arrivedSince(qint64 covered,
                        const std::optional<ReceiveStore::Replacement> &replaced) const;
    qint64 lineStartBefore(qint64 position) const;
    template <typename Store>
    Change appendWith(Store store, const Reading &reading, qint64 readAt = ReadTimes::kNone);
    Change arrived(qint64 oldLength, const Reading &reading);
    void followReplacement(const Change &change, int page);

    std::shared_ptr<ReceiveHistory> m_history;
    ReceiveStore &m_store;
    Others m_others;
    GlyphAdvances m_advances;
    RowLayout m_layout{m_store, m_advances};

    qint64 m_top = 0;
    int m_laidOutPage = 1;
    bool m_atEnd = true;
    bool m_unseen = false;

    std::unique_ptr<RelayoutJob> m_job;
    // What drops replaced since the worker's snapshot, which its rows are then moved past.
    std::optional<ReceiveStore::Replacement> m_replacedDuringJob;
    std::function<void()> m_relayoutDone;
    qint64 m_backgroundUnits = kBackgroundRelayoutUnits;
    bool m_windowAtEnd = false; // the rows shown meanwhile run to the end
};

} // namespace ostrel
