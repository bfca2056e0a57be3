#pragma once

#include "core/glyphs.h"
#include "core/receivedinput.h"
#include "core/receivestore.h"
#include "core/rowlayout.h"
#include "widgets/messages.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArrayView>
#include <QFont>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>

class QMenu;
class QPainter;
class QToolButton;
class QProgressDialog;
class QThread;

namespace ostrel {

class FrameClock;

// The receive box: a read-only, selectable, word-wrapping text box that holds everything
// received since it was last emptied and stays as fast at any size. It stores text compactly
// and hex-mode data as the bytes, lays out rows as content is appended, and paints only the
// rows in view. Positions and lengths count UTF-16 units of the text as shown and copied, in
// which a hex byte is the three units "XX ".
class ReceiveBox : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ReceiveBox(QWidget *parent = nullptr);
    ~ReceiveBox() override;

    // Above this a copy would hold the window for seconds and take gigabytes; saving to a
    // file is offered instead.
    static constexpr qint64 kCopyLimitUnits = 64 * 1024 * 1024;
    // A save this long shows its progress, with a way to stop it.
    static constexpr qint64 kSaveProgressUnits = 64 * 1024 * 1024;

    void setCopyLimit(qint64 units) { m_copyLimit = units; }
    // Where the box's messages go; without one, to modal boxes.
    void setMessenger(Messenger *messenger) { m_messenger = messenger; }
    // Asks for the file to save to, given a suggested name; empty when the user declines.
    using SavePathChooser = std::function<QString(const QString &suggestedName)>;
    void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }
    void setMemoryBudget(qint64 bytes) { m_store.setMemoryBudget(bytes); }
    void setSpillDirectory(const QString &directory) { m_store.setSpillDirectory(directory); }
    bool isSaving() const { return m_saveThread != nullptr; }

    QString text() const { return m_store.text(); }
    qsizetype length() const { return qsizetype(m_store.length()); }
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

    qsizetype caretPosition() const { return qsizetype(m_caret); }
    // Moves the caret, drops the selection and scrolls the caret into view. Never takes the
    // keyboard focus.
    void setCaretPosition(qsizetype position);

    bool hasSelection() const { return m_anchor != m_caret; }
    qsizetype selectionStart() const { return qsizetype(qMin(m_anchor, m_caret)); }
    qsizetype selectionEnd() const { return qsizetype(qMax(m_anchor, m_caret)); }
    QString selectedText() const;
    void setSelection(qsizetype anchor, qsizetype caret);

    // The user is reading back: there is a selection (or one is being dragged), or the view was
    // moved away from the end. Appends change neither the caret, the selection nor the view, so
    // whoever follows the end leaves the box alone meanwhile.
    bool isReading() const { return m_dragging || hasSelection() || !m_viewAtEnd; }
    // The "↓ 新数据" badge, shown while the user reads and more has been appended since.
    QToolButton *newDataBadge() const { return m_newData; }

    // Rows as wrapped to the current width, and a row as drawn: control characters as their
    // symbols, hex bytes as digits.
    qint64 rowCount() const { return m_layout.rowCount(); }
    QString shownRowText(qint64 row) const;
    qint64 firstVisibleRow() const;
    int visibleRowCount() const;

    // What paces the box's repaints and its scroll bar's; its own until the window shares one.
    FrameClock *frameClock() const { return m_clock; }
    void setFrameClock(FrameClock *clock);

    // Heap memory that the content and its row index hold.
    qint64 memoryUsage() const;

    // The context menu: Copy, Select All and Save to File. The caller owns it.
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
    struct Hit
    {
        qint64 position = 0;
        bool atRowEnd = false; // past the end of a wrapped row, not at the start of the next
    };

    void updateMetrics();
    void updateLayoutWidth();
    qint64 maxTop() const;
    void setTop(qint64 row);
    // Something to show at the next frame; arrivals that change nothing in view leave the
    // rows unpainted.
    void scheduleFrame(bool viewChanged = true);
    void onFrame();
    void applyFrame();
    void syncScrollBar();
    void append(const std::function<void()> &store);
    void contentAppended(qint64 oldLength);
    void contentReplaced();
    qint64 layoutWidth() const;
    void placeBadge();

    // The row the caret is drawn on: where a wrapped row ends, the caret may sit at its end.
    qint64 caretRow() const;
    QString shownText(const RowLayout::Row &row) const;
    static void toShown(QString &text);
    void drawRow(QPainter &painter, const RowLayout::Row &row, int y) const;
    void drawBadge(QPainter &painter, const QRectF &cell, char32_t c, bool selected) const;
    void moveCaret(qint64 position, bool select, bool atRowEnd = false);
    void ensureCaretVisible();
    void scrollToRow(qint64 row);
    Hit hitTest(QPointF point) const;
    qint64 rowAtY(qreal y) const;
    void moveByRows(qint64 rows, bool select);
    void selectWordAt(qint64 position);
    void restartBlink();
    void setPrimarySelection() const;
    void applyReplacement();
    Messenger &messenger() const;
    void saveDone();

    struct SaveJob;

    ReceiveStore m_store;
    GlyphAdvances m_advances;
    RowLayout m_layout{m_store, m_advances};

    qint64 m_top = 0;        // the first row in view; the scroll bar catches up once a frame
    int m_visibleRows = 1;   // as the last layout saw them, to tell whether the view was at the end
    bool m_viewAtEnd = true; // the view shows the end; appends alone never make it false
    bool m_unseen = false;   // appended to while the user was reading
    QToolButton *m_newData = nullptr;
    FrameClock *m_clock = nullptr;
    bool m_framePending = false;
    bool m_viewDirty = false;
    bool m_arrivedSinceFrame = false;
    bool m_syncingBar = false;

    qint64 m_caret = 0;
    qint64 m_anchor = 0;
    bool m_caretAtRowEnd = false;
    qint64 m_desiredOffset = -1; // kept while moving up and down, in 1/64 pixel

    QFont m_badgeFont;
    int m_lineHeight = 16;
    qreal m_ascent = 12;

    bool m_dragging = false;
    QPointF m_dragPoint;
    QBasicTimer m_dragScrollTimer;
    QBasicTimer m_blinkTimer;
    bool m_caretVisible = false;

    qint64 m_copyLimit = kCopyLimitUnits;
    Messenger *m_messenger = nullptr;
    mutable std::unique_ptr<DialogMessenger> m_dialogs;
    SavePathChooser m_chooseSavePath;
    std::shared_ptr<SaveJob> m_saveJob;
    QThread *m_saveThread = nullptr;
    QProgressDialog *m_saveProgress = nullptr;
    QBasicTimer m_saveProgressTimer;
};

} // namespace ostrel
