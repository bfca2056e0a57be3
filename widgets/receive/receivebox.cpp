/*
 * Shows received text and ties together the parts behind it: the view with its store and layout,
 * the cursor, the painter, find and saving. New content, scrolling and selection changes mark what
 * is stale and ask the frame clock for a frame; applyFrame() then brings scroll bar, badge and
 * viewport up to date together. A change of width or time stamps goes through relaidOut(), which
 * applies the frame at once. Caret moves by mouse or key pass through caretMoved(), which scrolls
 * the caret's row into view.
 */
#include "widgets/receive/receivebox.h"

#include "core/texts.h"
#include "widgets/aftermenu.h"
#include "widgets/backdrop.h"
#include "widgets/frameclock.h"
#include "widgets/receive/dragscroller.h"
#include "widgets/receive/quietscrollbar.h"
#include "widgets/receive/receiveclipboard.h"
#include "widgets/receive/receivefind.h"
#include "widgets/receive/receivekeys.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ostrel {

namespace {

constexpr int kBadgeMarginPx = 6;

// Rows are counted in 64 bits, a scroll bar in int: -1 becomes 0, and 3,000,000,000 becomes
// 2,147,483,647.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

} // namespace

ReceiveBox::~ReceiveBox()
{
    // Deleted by hand in the destructor's body, while the box's members still exist; the clean-up
    // of child objects by QObject comes only after they are gone.
    delete m_saver; // waits for a save under way, which reads what the box holds
}

ReceiveBox::ReceiveBox(QWidget *parent, const ReceiveStore::Options &storeOptions)
    : QAbstractScrollArea(parent)
    , m_view(storeOptions)
{
    setUp();
}

void ReceiveBox::setUp()
{
    followOtherViews();
    m_view.advances().setBudget(m_glyphMeasuresPerFrame);
    // Gives the box a clock of its own. It has to exist before setFont() below, whose FontChange
    // can lead through updateMetrics() to scheduleFrame(), which uses m_clock without a check.
    setFrameClock(nullptr);
    m_bar = new QuietScrollBar;
    setVerticalScrollBar(m_bar);
    paintOverBackdrop(*m_bar);
    m_drag = new DragScroller(this);
    connect(m_drag, &DragScroller::scroll, this, &ReceiveBox::dragScroll);
    m_saver = new ReceiveSaver(this, [this]() -> Messenger & { return messenger(); });
    connect(m_saver, &ReceiveSaver::finished, this, &ReceiveBox::saveFinished);
    setFont(ReceivePainter::rowsFont());

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    // A child of the viewport, so it floats over the rows and takes no room from them;
    // placeBadge() keeps it in the corner.
    m_newData = new QToolButton(viewport());
    m_newData->setObjectName(QStringLiteral("newDataBadge"));
    m_newData->setText(QStringLiteral("↓ 新数据"));
    m_newData->setFocusPolicy(Qt::NoFocus); // a click on it focuses the box, as any click in it
    m_newData->setCursor(Qt::PointingHandCursor);
    m_newData->hide();
    connect(m_newData, &QToolButton::clicked, this, &ReceiveBox::jumpToEnd);
    // Find reaches the box through these functions alone, in this order: the text to search, room
    // at the bottom, the selection's range, its text, the length, and a way to select a match. The
    // margin shrinks the viewport, which brings a resizeEvent() and so a layout check.
    m_find = new ReceiveFind(
        this, {[this] { return m_view.store().snapshot(); },
               [this](int pixels) { setViewportMargins(0, 0, 0, pixels); },
               [this] { return std::pair<qint64, qint64>(selectionStart(), selectionEnd()); },
               [this] { return selectedText(); }, [this] { return qint64(length()); },
               [this](qint64 anchor, qint64 caret) {
                   setSelection(anchor, caret);
               }});

    updateMetrics();
}

FindBar *ReceiveBox::findBar() const
{
    return m_find->bar();
}

void ReceiveBox::setSavePathChooser(SavePathChooser chooser)
{
    m_saver->setPathChooser(std::move(chooser));
}

// Any one of the three counts as reading: a drag under way, a selection, or a view scrolled off
// the end. applyFrame() leaves the unseen mark standing while it holds.
bool ReceiveBox::isReading() const
{
    return m_drag->isDragging() || hasSelection() || !m_view.atEnd();
}

ReceiveView::Reading ReceiveBox::reading() const
{
    return {visibleRowCount(), m_cursor.anchor(), m_cursor.caret(), m_drag->isDragging()};
}

void ReceiveBox::setText(const QString &text)
{
    if (m_view.setText(text))
        contentReplaced();
}

void ReceiveBox::clear()
{
    if (m_view.clear())
        contentReplaced();
}

// An empty piece stops here, in this and the other appends, so it neither wakes the clock nor
// emits textChanged().
void ReceiveBox::appendText(QStringView text)
{
    if (!text.isEmpty())
        contentAppended(m_view.appendText(text, reading()));
}

void ReceiveBox::appendLatin1(QByteArrayView text)
{
    if (!text.isEmpty())
        contentAppended(m_view.appendLatin1(text, reading()));
}

void ReceiveBox::appendHex(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        contentAppended(m_view.appendHex(bytes, reading()));
}

void ReceiveBox::append(const ReceivedInput &input)
{
    if (!input.isEmpty())
        contentAppended(m_view.append(input, reading()));
}

void ReceiveBox::relieveMemory()
{
    const ReceiveView::Change change = m_view.relieveMemory(reading());
    if (change.changed)
        contentAppended(change);
}

void ReceiveBox::contentAppended(const ReceiveView::Change &change)
{
    // Positions held outside the view are stale once text was replaced. change.moved() maps an old
    // position to its new one, and the cursor and find both follow before the next paint.
    if (change.replaced) {
        m_cursor.follow([&change](qint64 p) { return change.moved(p); });
        m_find->contentMoved(change);
    }
    // Combined with the old value, so an append out of view does not cancel a repaint that is
    // already owed.
    m_viewDirty = m_viewDirty || change.inView;
    m_arrivedSinceFrame = true;
    m_framePending = true;
    m_clock->arrived(m_view.store().length() - change.oldLength);
    emit textChanged();
}

void ReceiveBox::contentReplaced()
{
    // Cursor and find are reset before the signal, so a slot of textChanged() does not meet
    // positions from the old text.
    m_cursor.reset();
    m_find->contentReset();
    scheduleFrame();
    emit textChanged();
}

void ReceiveBox::setFrameClock(FrameClock *clock)
{
    // The box's own clock is known by its parent and deleted; one handed in belongs to someone
    // else and is only disconnected.
    if (m_clock && m_clock->parent() == this)
        delete m_clock;
    else if (m_clock)
        disconnect(m_clock, nullptr, this, nullptr);
    m_clock = clock ? clock : new FrameClock(this);
    connect(m_clock, &FrameClock::frame, this, &ReceiveBox::onFrame);
    // The frame asked of the former clock will not reach the box any more, so it is asked for
    // again.
    if (m_framePending)
        m_clock->request(FrameClock::kInteractionFrameMs);
}

void ReceiveBox::setTop(qint64 row)
{
    if (m_view.setTop(row, visibleRowCount()))
        scheduleFrame();
}

// Under a flood, appends come thousands of times a second. The view and the scroll bar follow
// them at most once a frame, so each append costs the same whatever is going on in view.
void ReceiveBox::scheduleFrame(bool viewChanged)
{
    m_viewDirty = m_viewDirty || viewChanged;
    m_framePending = true;
    // While data flows, following its end and everything else go at the pace of arrivals.
    m_clock->request(m_arrivedSinceFrame ? FrameClock::kArrivalFrameMs
                                         : FrameClock::kInteractionFrameMs);
}

void ReceiveBox::onFrame()
{
    // relaidOut() may have applied the pending frame already, and a clock from outside may tick
    // for others; either way nothing is left to do.
    if (m_framePending)
        applyFrame();
}

void ReceiveBox::applyFrame()
{
    // Both flags are cleared first, because the scheduleFrame() at the end may set m_framePending
    // again for the next frame.
    m_framePending = false;
    m_arrivedSinceFrame = false;
    // Characters the font had not drawn are measured a frame's budget at a time.
    if (m_view.measurePending(m_glyphMeasuresPerFrame, visibleRowCount()))
        m_viewDirty = true;
    // Moving the bar calls scrollContentsBy(). The flag keeps that from being taken for the user's
    // move, which would feed the bar's clamped value back into setTop().
    m_syncingBar = true;
    m_bar->sync(clampToInt(maxTop()), visibleRowCount(), clampToInt(m_view.top()));
    m_syncingBar = false;
    // Tells the clock whether the view moved by a page or more since the last frame: with 40 rows
    // visible, going from row 100 to 140 counts, to 139 does not.
    m_clock->shown(std::abs(m_view.top() - m_frameTop) >= visibleRowCount());
    m_frameTop = m_view.top();
    // Cleared before the badge is looked at, so the badge goes in the same frame in which reading
    // ends.
    if (!isReading())
        m_view.setUnseen(false);
    if (m_newData->isVisible() != m_view.unseen()) {
        placeBadge();
        m_newData->setVisible(m_view.unseen());
    }
    // Rows that arrived below the view change the bar but not the viewport, which is then not
    // painted again.
    if (m_viewDirty)
        viewport()->update();
    m_viewDirty = false;
    // Characters still to be measured get another frame. It does not mark the view dirty by
    // itself; measurePending() reports whether that is needed.
    if (m_view.advances().hasPending())
        scheduleFrame(false);
}

void ReceiveBox::placeBadge()
{
    m_newData->adjustSize();
    const QSize size = m_newData->size();
    // In a viewport of 800 by 600, a badge of 80 by 24 goes to 714, 570.
    m_newData->move(viewport()->width() - size.width() - kBadgeMarginPx,
                    viewport()->height() - size.height() - kBadgeMarginPx);
}

// Undoes all that isReading() looks at: the drag, whose timer could otherwise scroll away again,
// the selection, and the distance from the end.
void ReceiveBox::jumpToEnd()
{
    m_drag->end();
    caretMoved(m_cursor.moveTo({m_view.store().length(), false}, false));
    m_view.showEnd(visibleRowCount());
    scheduleFrame();
}

void ReceiveBox::setCaretPosition(qsizetype position)
{
    caretMoved(m_cursor.moveTo({position, false}, false));
}

QString ReceiveBox::selectedText() const
{
    return m_view.store().mid(selectionStart(), selectionEnd() - selectionStart());
}

void ReceiveBox::setSelection(qsizetype anchor, qsizetype caret)
{
    caretMoved(m_cursor.setSelection(anchor, caret));
    scheduleFrame();
}

// Does not pass through caretMoved(), so the view stays where it is instead of jumping to the
// caret.
void ReceiveBox::selectAll()
{
    m_cursor.selectAll();
    scheduleFrame();
}

void ReceiveBox::copy() const
{
    if (const std::optional<Message> refusal = copySelection())
        messenger().show(*refusal);
}

// A selection that can't be copied leaves the primary selection as it was, as copying does.
void ReceiveBox::setPrimarySelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Not every platform has a primary selection; X11 does. Without one, no text is built.
    if (!clipboard->supportsSelection())
        return;
    const ClipboardText copied =
        clipboardText(m_view.store(), selectionStart(), selectionEnd(), m_copyLimit, stampsShown());
    if (copied.ok)
        clipboard->setText(copied.text, QClipboard::Selection);
}

Messenger &ReceiveBox::messenger() const
{
    if (m_messenger)
        return *m_messenger;
    // Made at the first message, not in the constructor, when the box may not yet sit in its final
    // window.
    if (!m_dialogs)
        m_dialogs = std::make_unique<DialogMessenger>(window());
    return *m_dialogs;
}

// Taken at the click, so the file holds what was there then, while data goes on arriving.
void ReceiveBox::saveToFile()
{
    // A click during a save is dropped, not queued, and an empty box writes no file.
    if (!m_saver->isSaving() && !m_view.store().isEmpty())
        m_saver->save(m_view.store().snapshot(), stampsShown());
}

int ReceiveBox::visibleRowCount() const
{
    return m_painter.rowsFitting(viewport()->height());
}

QMenu *ReceiveBox::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    const auto add = [menu](const QString &text, const char *name, QKeySequence::StandardKey key,
                            bool enabled) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        action->setEnabled(enabled);
        return action;
    };
    const bool empty = m_view.store().isEmpty();
    // The clipboard takes the selection as the entry is chosen; a refusal waits for the menu.
    connect(add(QStringLiteral("复制(&C)"), "copy", QKeySequence::Copy, hasSelection()),
            &QAction::triggered, this, [this] {
                // The inner function runs after this one has returned, so it holds a copy of the
                // message. With the box as context, it does not run once the box is gone.
                if (const std::optional<Message> refusal = copySelection())
                    QTimer::singleShot(0, this, [this, m = *refusal] { messenger().show(m); });
            });
    connect(add(QStringLiteral("全选(&A)"), "selectAll", QKeySequence::SelectAll, !empty),
            &QAction::triggered, this, &ReceiveBox::selectAll);
    connect(add(QStringLiteral("查找…"), "find", QKeySequence::Find, true), &QAction::triggered,
            m_find, &ReceiveFind::open);
    QAction *stamps = menu->addAction(QStringLiteral("显示时间戳"));
    stamps->setObjectName(QStringLiteral("showTimestamps"));
    stamps->setCheckable(true);
    stamps->setChecked(stampsShown());
    // Connected after setChecked(), so setting up the entry does not itself count as a toggle.
    connect(stamps, &QAction::toggled, this, &ReceiveBox::setStampsShown);
    connectAfterMenu(
        add(QStringLiteral("保存到文件…"), "saveToFile", QKeySequence::Save, !empty && !isSaving()),
        &QAction::triggered, this, &ReceiveBox::saveToFile);
    return menu;
}

void ReceiveBox::updateMetrics()
{
    // The font is set before the width is asked for, as the layout width depends on the
    // characters' advances.
    m_painter.setFont(font(), m_view.advances());
    const qint64 width = m_painter.layoutWidth(viewport()->width(), m_view.advances());
    // A view at the end stays there, so a new font does not start reading.
    m_view.relayoutAt(width, m_view.atEnd(), visibleRowCount(), relayoutDone());
    scheduleFrame();
}

// The gutter narrows the rows: laid out again, as a narrower box would be.
void ReceiveBox::setStampsShown(bool shown)
{
    // Setting the same state again would otherwise cost a layout of the whole text.
    if (shown == stampsShown())
        return;
    m_painter.setStampsShown(shown);
    updateLayoutWidth();
}

// A view at the end stays at the end; any other keeps its top row's text in view.
void ReceiveBox::updateLayoutWidth()
{
    const qint64 width = m_painter.layoutWidth(viewport()->width(), m_view.advances());
    const int page = visibleRowCount();
    const bool toEnd = m_view.endWasInView();
    m_view.setLaidOutPage(page);
    // Line breaks depend on the width alone. When just the height changed, the empty function
    // leaves the rows as they are and only the view's place among them is settled for the new
    // page.
    if (width != m_view.layout().width())
        m_view.relayoutAt(width, toEnd, page, relayoutDone());
    else
        m_view.relayoutKeepingTop([] {}, toEnd, page);
    relaidOut();
}

// A history of gigabytes is laid out on a worker, which says when it is done.
std::function<void()> ReceiveBox::relayoutDone()
{
    // This may be called on the worker, so it touches nothing itself: the queued call runs
    // finishRelayout() on the box's own thread. When that returns false, nothing is redrawn.
    return [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_view.finishRelayout(visibleRowCount()))
                    relaidOut();
            },
            Qt::QueuedConnection);
    };
}

// Applies the frame directly, without waiting for the clock, so that bar, badge and rows match the
// new layout at once.
void ReceiveBox::relaidOut()
{
    placeBadge();
    m_find->place();
    m_viewDirty = true;
    applyFrame();
}

void ReceiveBox::caretMoved(bool changed)
{
    // Scrolls even when the caret did not change: a key that leaves it at the end of the text
    // still brings a scrolled-away caret back into view.
    scrollToRow(m_cursor.caretRow());
    if (changed) {
        restartBlink();
        scheduleFrame();
    }
}

void ReceiveBox::scrollToRow(qint64 row)
{
    // Moves the view no further than needed. With 20 rows visible from row 100, row 95 makes the
    // top 95, row 125 makes it 106 (125 - 20 + 1), and row 110 changes nothing.
    const int visible = visibleRowCount();
    if (row < m_view.top())
        setTop(row);
    else if (m_view.belowView(row, visible))
        setTop(row - visible + 1);
}

ReceiveCursor::Target ReceiveBox::hitTest(QPointF point) const
{
    // A drag can point above the first row or below the last, so the row is held within the
    // layout. std::clamp needs its bounds in order, which takes a layout of at least one row.
    const qint64 row = std::clamp<qint64>(m_view.top() + m_painter.rowAtY(point.y()), 0,
                                          m_view.layout().rowCount() - 1);
    return m_cursor.targetAt(row, m_painter.offsetAtX(point.x()));
}

void ReceiveBox::restartBlink()
{
    if (!hasFocus())
        return;
    // The flash time covers a whole cycle, shown and hidden, so the timer gets half: 1000 ms gives
    // 500. At 0 no timer starts and the caret stays shown.
    const int flashMs = QGuiApplication::styleHints()->cursorFlashTime();
    if (!m_caretVisible || !m_blinkTimer.isActive()) {
        m_caretVisible = true;
        if (flashMs > 0)
            m_blinkTimer.start(flashMs / 2, this);
    }
}

bool ReceiveBox::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press, which then
        // reaches keyPressEvent() instead of setting off a shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        // A focused box keeps its own copy and select-all from the window's shortcuts.
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll || key == QKeySequence::Save
            || m_find->wantsKey(key)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ReceiveBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    ReceivePainter::Marks marks;
    marks.selectionStart = m_cursor.selectionStart();
    marks.selectionEnd = m_cursor.selectionEnd();
    // -1 stands for no caret, without the focus or in the hidden half of a blink.
    marks.caretRow = hasFocus() && m_caretVisible ? m_cursor.caretRow() : -1;
    marks.caret = m_cursor.caret();
    m_painter.paint(painter, event->rect(), viewport()->height(), palette(), m_view, marks);
}

void ReceiveBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateLayoutWidth();
}

void ReceiveBox::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        viewport()->update();
}

void ReceiveBox::scrollContentsBy(int, int)
{
    // The user moved the scroll bar; the box's own moves reach the bar in applyFrame(). The bar
    // learns of new rows only once a frame, so its maximum is the end, however far that is now.
    if (!m_syncingBar)
        setTop(m_bar->value() >= m_bar->maximum() ? maxTop() : m_bar->value());
    viewport()->update();
}

bool ReceiveBox::moveByKey(QKeyEvent *event)
{
    const std::optional<KeyMove> key = keyMove(*event);
    if (!key)
        return false;
    // View and caret move by the same page, so the caret keeps its place on screen: with 20 rows
    // visible, top 100 and caret row 105 become 120 and 125. The view goes first, leaving
    // caretMoved() nothing more to scroll unless an end of the text is near.
    const int page = visibleRowCount();
    // A page moves the view by a page as well as the caret.
    if (key->kind == ReceiveCursor::Move::NextPage)
        setTop(m_view.top() + page);
    else if (key->kind == ReceiveCursor::Move::PreviousPage)
        setTop(m_view.top() - page);
    caretMoved(m_cursor.move(key->kind, key->select, page));
    return true;
}

void ReceiveBox::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy)
        copy();
    else if (event == QKeySequence::SelectAll)
        selectAll();
    else if (event == QKeySequence::Save)
        saveToFile();
    else if (moveByKey(event) || m_find->handleKey(event))
        event->accept();
    else
        event->ignore(); // read-only: typing does nothing here, and the key goes on to the window
}

void ReceiveBox::mousePressEvent(QMouseEvent *event)
{
    // Other buttons leave caret and selection alone, so a right click keeps the selection that the
    // context menu offers to copy.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    caretMoved(m_cursor.moveTo(hitTest(event->position()),
                               event->modifiers().testFlag(Qt::ShiftModifier)));
    m_drag->begin(event->position());
}

void ReceiveBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag->isDragging() || !(event->buttons() & Qt::LeftButton))
        return;
    m_drag->moveTo(event->position(), viewport()->height());
    caretMoved(m_cursor.moveTo(hitTest(event->position()), true));
}

void ReceiveBox::dragScroll(int rows)
{
    // Scrolls first, then looks up what now lies under the pointer, so the selection grows even
    // while the mouse is held still.
    setTop(m_view.top() + rows);
    caretMoved(m_cursor.moveTo(hitTest(m_drag->point()), true, false));
}

void ReceiveBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_drag->isDragging())
        return;
    // The primary selection is set once, at the release, and not at each move of the drag, which
    // would build the selected text every time.
    m_drag->end();
    setPrimarySelection();
}

void ReceiveBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // With no drag under way, the release that follows returns early in mouseReleaseEvent(); that
    // is why the primary selection is set right here.
    m_drag->end();
    caretMoved(m_cursor.selectWordAt(hitTest(event->position()).position));
    scheduleFrame();
    setPrimarySelection();
}

void ReceiveBox::contextMenuEvent(QContextMenuEvent *event)
{
    // Shown without a nested event loop, so arriving data keeps flowing in meanwhile.
    QMenu *menu = createStandardContextMenu();
    // popup() returns while the menu is still open, so the menu has to delete itself when closed;
    // otherwise one would pile up under the box for each right click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    emit contextMenuAboutToShow(menu);
    menu->popup(event->globalPos());
}

void ReceiveBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Marked hidden so that restartBlink() starts a fresh cycle, with the caret shown at once.
    m_caretVisible = false;
    restartBlink();
    viewport()->update();
}

void ReceiveBox::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blinkTimer.stop();
    m_caretVisible = false;
    viewport()->update();
}

// The caret blinks while the box has the focus.
void ReceiveBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_blinkTimer.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    // Repaints on every half cycle; paintEvent() reads the flag to decide whether the caret is
    // drawn.
    m_caretVisible = !m_caretVisible;
    viewport()->update();
}

} // namespace ostrel
