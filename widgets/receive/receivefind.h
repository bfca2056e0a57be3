#pragma once

#include "core/history/receivesnapshot.h"
#include "core/view/receiveview.h"

#include <QObject>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QKeyEvent;

namespace ostrel {

class FindBar;

// Joins the find bar to the receive box: opens it at the box's foot with the room it takes, at
// Ctrl+F or from the menu, searches from the box with F3 and Shift+F3, closes it at Esc, and
// selects what it finds, which holds the box in reading.
class ReceiveFind : public QObject
{
    Q_OBJECT
public:
    // What a search reads and selects in, of the view it joins: the history as it is now, the
    // room to keep below its rows for the bar, its selection, and a match to select. Functions,
    // so that the view's own class stays out of this one.
    struct Target
    {
        std::function<ReceiveSnapshot()> snapshot;
        std::function<void(int pixels)> bottomMargin;
        std::function<std::pair<qint64, qint64>()> selection;
        std::function<QString()> selectedText;
        std::function<qint64()> length;
        std::function<void(qint64 anchor, qint64 caret)> select;
    };

    ReceiveFind(QAbstractScrollArea *view, Target target);

    FindBar *bar() const { return m_bar; }
    // Ctrl+F, F3 and Shift+F3, and Esc while the bar is shown: whether the key was one of them,
    // and done.
    bool wantsKey(const QKeyEvent *event) const;
    bool handleKey(const QKeyEvent *event);
    // Below the box's rows; the box calls it whenever they change size.
    void place();
    // The oldest content gave way to a notice, or all of it went: a search under way found its
    // match in the history as it was, which positions no longer name alike.
    void contentMoved(const ReceiveView::Change &change);
    void contentReset();

public slots:
    void open();

private:
    void show();
    void findAgain(bool backward);
    void closed();
    void found(qint64 start, qint64 length);

    QAbstractScrollArea *m_view = nullptr;
    FindBar *m_bar = nullptr;
    Target m_target;
    // Since the snapshot that the search under way reads was taken.
    std::vector<ReceiveView::Change> m_moves;
    bool m_reset = false;
};

} // namespace ostrel
