#pragma once

#include "core/receivedinput.h"
#include "core/view/receivecursor.h"
#include "core/view/receiveview.h"
#include "widgets/messages.h"
#include "widgets/receive/receiveclipboard.h"
#include "widgets/receive/receivepainter.h"
#include "widgets/receive/receivesaver.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QToolButton;

namespace ostrel {

class DragScroller;
class FindBar;
class FrameClock;
class QuietScrollBar;
class ReceiveFind;

// The receive box: a read-only, selectable, word-wrapping text box that holds everything
// received since it was last emptied and stays as fast at any size. What it shows and where the
// caret is live in models of their own, painting in a painter and saving in a saver; the box
// turns events into their calls and paces repaints to frames. Positions and lengths count
// UTF-16 units of the text as shown and copied, in which a hex byte is the three units "XX ".
class ReceiveBox : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Options other than the default ones make a history of another kind, such as one whose
    // file fails.
    explicit ReceiveBox(QWidget *parent = nullptr,
                        const ReceiveStore::Options &storeOptions = ReceiveStore::defaultOptions());
    // One more view of primary's history, with a width, rows, place and selection of its own:
    // what either box appends, drops or clears shows in both, never copied. The history lasts
    // as long as either box.
    explicit ReceiveBox(ReceiveBox &primary, QWidget *parent = nullptr);
    ~ReceiveBox() override;

    // Above this a copy would hold the window for seconds and take gigabytes; saving to a
    // file is offered instead.
    static constexpr qint64 kCopyLimitUnits = 64 * 1024 * 1024;
    // A save this long shows its progress, with a way to stop it.

    // Characters the font has not drawn before take tens of microseconds each to measure; past
    // this many in a frame they are laid out with a provisional width and measured in the
    // frames that follow.
    static constexpr int kGlyphMeasuresPerFrame = 256;

    void setCopyLimit(qint64 units) { m_copyLimit = units; }
    // GlyphAdvances::kUnlimited measures every character as it comes.
    void setGlyphMeasuresPerFrame(int measures)
    {
        m_glyphMeasuresPerFrame = measures;
        m_view.advances().setBudget(measures);
    }
    // Where the box's messages go; without one, to modal boxes.
    void setMessenger(Messenger *messenger) { m_messenger = messenger; }
    // Asks for the file to save to, given a suggested name; empty when the user declines.
    using SavePathChooser = ReceiveSaver::PathChooser;
    void setSavePathChooser(SavePathChooser chooser);
    void setMemoryBudget(qint64 bytes) { m_view.store().setMemoryBudget(bytes); }
    // Histories longer than this are laid out again on a worker, when the rows' width changes.
    void setBackgroundRelayoutUnits(qint64 units) { m_view.setBackgroundRelayoutUnits(units); }
    void setSpillDirectory(const QString &directory)
    {
        m_view.store().setSpillDirectory(directory);
    }
    // What waits for the spill file's writer, for whoever must not outrun it.
    qint64 spillQueueBytes() const { return m_view.store().spillQueueBytes(); }
    bool isSaving() const { return m_saver->isSaving(); }
    // A large history is being laid out again on a worker; a few rows are shown meanwhile.
    bool relayingOut() const { return m_view.relayingOut(); }

    QString text() const { return m_view.store().text(); }
    qsizetype length() const { return qsizetype(m_view.store().length()); }
    // Replaces the whole content; the caret goes to the start. Plain text: nothing in it is
    // taken as markup.
    void setText(const QString &text);
    void clear();
    void appendText(QStringView text);
    // Text that is Latin-1 already, as the bytes.
    void appendLatin1(QByteArrayView text);
    void appendHex(QByteArrayView bytes);
    // One read's worth, in one append: one change signal whatever it holds.
    void append(const ReceivedInput &input);

    qsizetype caretPosition() const { return qsizetype(m_cursor.caret()); }
    // Moves the caret, drops the selection and scrolls the caret into view. Never takes the
    // keyboard focus.
    void setCaretPosition(qsizetype position);

    bool hasSelection() const { return m_cursor.hasSelection(); }
    qsizetype selectionStart() const { return qsizetype(m_cursor.selectionStart()); }
    qsizetype selectionEnd() const { return qsizetype(m_cursor.selectionEnd()); }
    QString selectedText() const;
    void setSelection(qsizetype anchor, qsizetype caret);

    // The user is reading back: there is a selection (or one is being dragged), or the view was
    // moved away from the end. Appends change neither the caret, the selection nor the view, so
    // whoever follows the end leaves the box alone meanwhile.
    bool isReading() const;
    // The "↓ 新数据" badge, shown while the user reads and more has been appended since.
    QToolButton *newDataBadge() const { return m_newData; }

    // Rows as wrapped to the current width, and a row as drawn: control characters as their
    // symbols, hex bytes as digits.
    qint64 rowCount() const { return m_view.layout().rowCount(); }
    QString shownRowText(qint64 row) const { return m_view.shownRowText(row); }
    qint64 firstVisibleRow() const { return m_view.top(); }
    int visibleRowCount() const;

    // What paces the box's repaints and its scroll bar's; its own until the window shares one.
    FrameClock *frameClock() const { return m_clock; }
    void setFrameClock(FrameClock *clock);

    // Heap memory that the content and its row index hold.
    qint64 memoryUsage() const { return m_view.heapBytes(); }
    // What the read times beside the content take, in memory and in the spill file.
    qint64 readTimesBytes() const { return m_view.store().readTimesBytes(); }

    // The find bar at the box's foot, hidden until Ctrl+F or 查找… opens it.
    FindBar *findBar() const;

    // Each row's read time in a gutter at the left, and in what is copied and saved: off at
    // every start.
    bool stampsShown() const { return m_painter.stampsShown(); }
    void setStampsShown(bool shown);

    // The context menu: Copy, Select All, Find, Show Timestamps and Save to File. The caller
    // owns it.
    QMenu *createStandardContextMenu();

    // After an allocation failed on the way here: the oldest content gives way to a mark.
    void relieveMemory();

public slots:
    void copy() const;
    void selectAll();
    // Drops the selection and puts the caret and the view at the end.
    void jumpToEnd();
    // Asks for a file and writes the whole content to it as UTF-8, as it is now, while data
    // goes on arriving.
    void saveToFile();

signals:
    // Every change of the content, by whatever cause; nothing when a call changes nothing.
    void textChanged();
    // The context menu is about to pop up: connected slots may add entries to it.
    void contextMenuAboutToShow(QMenu *menu);
    void saveFinished(bool ok);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void setUp();
    // What another view of the history changes, this box follows as its own change.
    void followOtherViews();
    void updateMetrics();
    void updateLayoutWidth();
    std::function<void()> relayoutDone();
    void relaidOut();
    qint64 maxTop() const { return m_view.maxTop(visibleRowCount()); }
    void setTop(qint64 row);
    ReceiveView::Reading reading() const;
    // Something to show at the next frame; arrivals that change nothing in view leave the
    // rows unpainted.
    void scheduleFrame(bool viewChanged = true);
    void onFrame();
    void applyFrame();
    void contentAppended(const ReceiveView::Change &change);
    void contentReplaced();
    void placeBadge();

    // After the cursor moved (changed tells whether it did): the caret comes into view.
    void caretMoved(bool changed);
    void scrollToRow(qint64 row);
    ReceiveCursor::Target hitTest(QPointF point) const;
    bool moveByKey(QKeyEvent *event);
    void dragScroll(int rows);
    void restartBlink();
    void setPrimarySelection() const;
    Messenger &messenger() const;
    // Copies the selection, or says why it can't be copied.
    std::optional<Message> copySelection() const
    {
        return copyToClipboard(m_view.store(), selectionStart(), selectionEnd(), m_copyLimit,
                               stampsShown());
    }

    ReceiveView m_view;
    ReceiveCursor m_cursor{m_view.store(), m_view.layout()};
    ReceivePainter m_painter;

    QToolButton *m_newData = nullptr;
    QuietScrollBar *m_bar = nullptr;
    FrameClock *m_clock = nullptr;
    DragScroller *m_drag = nullptr;
    ReceiveSaver *m_saver = nullptr;
    ReceiveFind *m_find = nullptr;
    bool m_framePending = false;
    bool m_viewDirty = false;
    bool m_arrivedSinceFrame = false;
    qint64 m_frameTop = 0; // the top row the last frame showed
    bool m_syncingBar = false;

    QBasicTimer m_blinkTimer;
    bool m_caretVisible = false;

    qint64 m_copyLimit = kCopyLimitUnits;
    int m_glyphMeasuresPerFrame = kGlyphMeasuresPerFrame;
    Messenger *m_messenger = nullptr;
    mutable std::unique_ptr<DialogMessenger> m_dialogs;
};

} // namespace ostrel
