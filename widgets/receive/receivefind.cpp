#include "widgets/receive/receivefind.h"

#include "core/search/receivetext.h"
#include "widgets/findbar.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

namespace ostrel {

ReceiveFind::ReceiveFind(QAbstractScrollArea *view, Target target)
    : QObject(view)
    , m_view(view)
    , m_bar(new FindBar(view))
    , m_target(std::move(target))
{
    m_bar->hide();
    // A search reads the history as it was when it began, on a thread of its own.
    m_bar->setSnapshot([this] {
        m_moves.clear();
        m_reset = false;
        return std::make_shared<const ReceiveText>(m_target.snapshot());
    });
    m_bar->setOrigin(m_target.selection);
    connect(m_bar, &FindBar::found, this, &ReceiveFind::found);
    connect(m_bar, &FindBar::closed, this, &ReceiveFind::closed);
}

bool ReceiveFind::wantsKey(const QKeyEvent *event) const
{
    const QKeyCombination key = event->keyCombination();
    return event->matches(QKeySequence::Find) || key == QKeyCombination(Qt::Key_F3)
           || key == QKeyCombination(Qt::ShiftModifier, Qt::Key_F3)
           || (key == QKeyCombination(Qt::Key_Escape) && m_bar->isVisible());
}

bool ReceiveFind::handleKey(const QKeyEvent *event)
{
    if (!wantsKey(event))
        return false;
    if (event->matches(QKeySequence::Find))
        open();
    else if (event->key() == Qt::Key_Escape)
        m_bar->escape();
    else
        findAgain(event->modifiers() & Qt::ShiftModifier);
    return true;
}

void ReceiveFind::open()
{
    show();
    // Only a short selection is worth reading out of a history of any size.
    const auto [start, end] = m_target.selection();
    m_bar->open(end - start <= FindBar::kSuggestionUnits ? m_target.selectedText() : QString());
}

// The rows make room for the bar, so it covers neither them nor the new-data badge.
void ReceiveFind::show()
{
    if (m_bar->isVisible())
        return;
    m_target.bottomMargin(m_bar->sizeHint().height());
    m_bar->show();
    place();
}

void ReceiveFind::place()
{
    const QRect rows = m_view->viewport()->geometry();
    m_bar->setGeometry(rows.left(), rows.bottom() + 1, rows.width(), m_bar->sizeHint().height());
}

// From the box, F3 searches again with the bar's text, showing the bar for what it says; with
// nothing to find yet it opens the bar to type it.
void ReceiveFind::findAgain(bool backward)
{
    if (m_bar->field()->text().isEmpty()) {
        open();
        return;
    }
    show();
    if (backward)
        m_bar->findPrevious();
    else
        m_bar->findNext();
}

void ReceiveFind::closed()
{
    m_target.bottomMargin(0);
    m_view->setFocus(Qt::OtherFocusReason);
}

void ReceiveFind::contentMoved(const ReceiveView::Change &change)
{
    if (m_bar->isSearching())
        m_moves.push_back(change);
}

void ReceiveFind::contentReset()
{
    m_reset = m_bar->isSearching();
}

// Where the match is now: nowhere when it was given up, in part or whole, meanwhile.
void ReceiveFind::found(qint64 start, qint64 length)
{
    qint64 end = start + length;
    for (const ReceiveView::Change &change : m_moves) {
        start = change.moved(start);
        end = change.moved(end);
    }
    m_moves.clear();
    if (std::exchange(m_reset, false) || end - start != length || end > m_target.length())
        return;
    // The caret goes to the match's start, so that one ending in a line break is scrolled to its
    // own row, not the next.
    m_target.select(end, start);
}

} // namespace ostrel
