/*
 * Shows received text in a read-only, selectable scroll area. Content lives in a store, a layout
 * divides it into rows, and caret, selection anchor and row starts are positions in the store
 * counted in UTF-16 units. An append changes the store, then the layout, and leaves only flags
 * behind; the next tick of the frame clock turns these into scroll bar, badge and repaint. Keys,
 * mouse and timers go through moveCaret() and setTop(), which schedule such a frame too. The
 * layout has to be brought up to date after a change to the store and before rows are asked for
 * again. Saving to a file works on a snapshot in a separate thread, so the store can go on
 * changing meanwhile.
 */
#include "widgets/receivebox.h"

#include "core/buildconfig.h"
#include "widgets/backdrop.h"
#include "widgets/frameclock.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QThread>
#include <QtMath>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>

namespace ostrel {

namespace {

constexpr int kMarginPx = 3;
constexpr int kDragScrollIntervalMs = 50;
constexpr int kMinLayoutColumns = 4; // the narrowest layout, in CJK characters
// Layout offsets and advances are whole numbers of 1/64 pixel, so widths add up without rounding
// drift: an advance of 8.5 pixels is kept as 544.
constexpr qreal kUnitsPerPixel = 64.0;
constexpr int kMinBadgePixels = 6;
constexpr int kBadgeMarginPx = 6;
constexpr int kSaveProgressIntervalMs = 100;
// The progress dialog counts in int, so a save's qint64 progress is scaled to this many steps.
constexpr int kSaveProgressSteps = 1000;

// Rows are counted in qint64 but a scroll bar takes int. Beyond INT_MAX the bar stays at its
// limit: 3000000000 becomes 2147483647.
int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

// A scroll bar that repaints only when what it draws changes. Under a flood its range grows
// every frame, while the slider of a long log stays on the same pixels.
class QuietScrollBar : public QScrollBar
{
public:
    explicit QuietScrollBar(QWidget *parent = nullptr)
        : QScrollBar(Qt::Vertical, parent)
    {}

    // Changes made between these two are judged together: a range that grows moves the slider
    // off the end for a moment, until the value follows it there.
    void beginChanges() { m_changing = true; }
    // The batch is judged against the last painted look, so several changes that end where they
    // began cost no repaint.
    void endChanges()
    {
        m_changing = false;
        if (look() != m_painted)
            update();
    }

protected:
    // While a batch is open, or when the look is the same, the base class is not told at all;
    // endChanges() makes up for a batch with one update().
    void sliderChange(SliderChange change) override
    {
        if (!m_changing && look() != m_painted)
            QScrollBar::sliderChange(change); // repaints
    }
    void paintEvent(QPaintEvent *event) override
    {
        // Recorded when painting, not when a value changes, so comparisons are made with what is
        // on the screen.
        m_painted = look();
        QScrollBar::paintEvent(event);
    }

private:
    // The end flags count besides the slider's rectangle: in a very long log the last step to the
    // maximum may not move the slider by a whole pixel.
    struct Look
    {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator!=(const Look &other) const
        {
            return slider != other.slider || atMinimum != other.atMinimum
                   || atMaximum != other.atMaximum;
        }
    };
    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return Look{style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                            QStyle::SC_ScrollBarSlider, this),
                    value() <= minimum(), value() >= maximum()};
    }

    // An empty rectangle at -1, -1 stands for "not painted yet", so the first real look counts as
    // a change.
    Look m_painted{QRect(-1, -1, 0, 0)};
    bool m_changing = false;
};

QString programTitle()
{
    return QString::fromUtf8(buildconfig::kTitle);
}

} // namespace

// A save runs on a thread of its own, from a snapshot of the content.
struct ReceiveBox::SaveJob
{
    // Shared by the widget and its save thread. The thread reads the snapshot and path, which are
    // filled in before it starts and not changed afterwards.
    ReceiveSnapshot snapshot;
    QString path;
    // Written by the save thread and read by the progress timer in the widget's thread, hence
    // atomic.
    std::atomic<qint64> done{0};
    // Set from the widget's side, by the cancel button or the destructor; the thread looks at it
    // whenever progress is reported and once more before committing.
    std::atomic<bool> cancelled{false};
    bool ok = false; // these two are read once the thread has finished
    QString error;
};

// A running QThread must not be destroyed, so a save in progress is cancelled and waited for. The
// wait lasts until the thread next looks at the flag and gives up its file.
ReceiveBox::~ReceiveBox()
{
    if (m_saveThread) {
        m_saveJob->cancelled = true;
        m_saveThread->wait();
        delete m_saveThread;
    }
}

ReceiveBox::ReceiveBox(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    // Comes first because setFont() below can send a FontChange event, whose handler ends in
    // scheduleFrame() and uses m_clock.
    setFrameClock(nullptr);
    // Only the family is set here, so the size still follows the window's font.
    QFont mono;
    mono.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Source Han Mono SC"),
                      QStringLiteral("Sarasa Mono SC"), QStringLiteral("NSimSun"),
                      QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono")});
    mono.setStyleHint(QFont::TypeWriter);
    mono.setFixedPitch(true);
    setFont(mono);

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // The scroll area takes ownership of the bar. syncScrollBar() recognises this type and batches
    // its changes.
    setVerticalScrollBar(new QuietScrollBar);
    paintOverBackdrop(*verticalScrollBar());
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);

    m_newData = new QToolButton(viewport());
    m_newData->setObjectName(QStringLiteral("newDataBadge"));
    m_newData->setText(QStringLiteral("↓ 新数据"));
    m_newData->setFocusPolicy(Qt::NoFocus); // a click on it focuses the box, as any click in it
    m_newData->setCursor(Qt::PointingHandCursor);
    m_newData->hide();
    connect(m_newData, &QToolButton::clicked, this, &ReceiveBox::jumpToEnd);
    // Called here even if setFont() sent no change event: visibleRowCount() divides by the line
    // height, and the layout needs the character measure.
    updateMetrics();
}

// Setting equal text again returns early, which keeps caret, selection and scroll position and
// emits no textChanged().
void ReceiveBox::setText(const QString &text)
{
    if (m_store.equals(text))
        return;
    m_store.clear();
    m_store.appendText(text);
    contentReplaced();
    emit textChanged();
}

void ReceiveBox::clear()
{
    if (m_store.isEmpty())
        return;
    m_store.clear();
    contentReplaced();
    emit textChanged();
}

void ReceiveBox::appendText(QStringView text)
{
    if (!text.isEmpty())
        append([&] { m_store.appendText(text); });
}

void ReceiveBox::appendLatin1(QByteArrayView text)
{
    if (!text.isEmpty())
        append([&] { m_store.appendLatin1(text); });
}

void ReceiveBox::appendHex(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        append([&] { m_store.appendHex(bytes); });
}

void ReceiveBox::append(const ReceivedInput &input)
{
    if (input.isEmpty())
        return;
    // All parts go in through a single append(), so one input costs one layout update and one
    // textChanged(). Binary input is stored as hex and its ascii and text parts are not looked at;
    // otherwise ascii goes before text.
    append([&] {
        if (input.binary) {
            m_store.appendHex(input.bytes);
            return;
        }
        if (!input.ascii.isEmpty())
            m_store.appendLatin1(input.ascii);
        if (!input.text.isEmpty())
            m_store.appendText(input.text);
    });
}

// Common path of the append functions. The old length is taken before storing, because that is
// where the new content starts and where the layout has to continue.
void ReceiveBox::append(const std::function<void()> &store)
{
    const qint64 oldLength = m_store.length();
    try {
        store();
    } catch (const std::bad_alloc &) {
        // Out of memory: the oldest content gives way to a mark, rather than the run ending.
        m_store.relieveMemory();
    }
    // Runs after a failed allocation too: some of the input may have been stored, or old content
    // replaced by a mark, and the layout has to match the store in either case.
    contentAppended(oldLength);
    emit textChanged();
}

// Null makes the box use a clock of its own, owned as its child. On a change, an own clock is
// deleted while one from outside is only disconnected.
void ReceiveBox::setFrameClock(FrameClock *clock)
{
    if (m_clock && m_clock->parent() == this)
        delete m_clock;
    else if (m_clock)
        disconnect(m_clock, nullptr, this, nullptr);
    m_clock = clock ? clock : new FrameClock(this);
    connect(m_clock, &FrameClock::frame, this, &ReceiveBox::onFrame);
    // The old clock can no longer deliver the frame it was asked for, so a pending one is
    // requested again from the new clock.
    if (m_framePending)
        m_clock->request(FrameClock::kInteractionFrameMs);
}

// Brings layout, caret and view in line with the store after it grew or gave up old content.
// Repainting is left to the next frame. The old length matters only when nothing was replaced.
void ReceiveBox::contentAppended(qint64 oldLength)
{
    ReceiveStore::Replacement replacement;
    bool inView = true;
    if (m_store.takeReplacement(&replacement)) {
        // The oldest content gave way to a mark: what follows it moved, and so may the view.
        const auto moved = [&](qint64 p) {
            // With 1000 units at position 0 replaced by a mark of 20, position 1500 becomes 520,
            // while 400, inside the removed part, becomes 0, the start of the mark. Positions
            // before the replaced part stay as they are.
            if (p >= replacement.at + replacement.removed)
                return p - replacement.removed + replacement.inserted;
            return std::min(p, replacement.at);
        };
        // Must be read before replaced(), which changes the row numbers: the view is found again
        // by the text of its top row, not by the number.
        const qint64 topRowStart = moved(m_layout.rowStart(m_top));
        m_caret = moved(m_caret);
        m_anchor = moved(m_anchor);
        m_desiredOffset = -1;
        m_layout.replaced(replacement);
        m_top = std::clamp<qint64>(m_layout.rowOf(topRowStart), 0, maxTop());
    } else {
        // Rows below the view need no repaint; the scroll bar shows that they came.
        inView = m_layout.rowOf(oldLength) < m_top + visibleRowCount();
        // Whether the change is in view was asked before extending, when the old end still lay in
        // the last row. With top 100 and 40 visible rows, text that continues row 139 is
        // repainted, text in row 140 is not.
        m_layout.extend(oldLength);
    }
    // The view stays put. One that showed the end keeps counting as at the end while nobody
    // reads, so that the end can be followed; under a selection the end has moved away from it.
    if (m_top < maxTop() && (m_dragging || hasSelection()))
        m_viewAtEnd = false;
    // Turns on the new data badge at the next frame; applyFrame() turns it off again once
    // isReading() is false.
    if (isReading())
        m_unseen = true;
    m_viewDirty = m_viewDirty || inView;
    m_arrivedSinceFrame = true;
    m_framePending = true;
    m_clock->request(FrameClock::kArrivalFrameMs);
}

// Gives up old content on request rather than after a failed append. An unchanged length is taken
// to mean that nothing was given up, so there is no layout work and no signal.
void ReceiveBox::relieveMemory()
{
    const qint64 oldLength = m_store.length();
    m_store.relieveMemory();
    if (m_store.length() == oldLength)
        return;
    contentAppended(oldLength);
    emit textChanged();
}

// Resets caret, selection and view after the content was exchanged as a whole. A replacement still
// waiting in the store is taken out here, or the next contentAppended() would shift the new
// positions by it.
void ReceiveBox::contentReplaced()
{
    ReceiveStore::Replacement ignored; // laid out again whole anyway
    m_store.takeReplacement(&ignored);
    m_caret = m_anchor = 0;
    m_caretAtRowEnd = false;
    m_desiredOffset = -1;
    m_layout.relayout();
    m_top = 0;
    m_viewAtEnd = true;
    scheduleFrame();
}

// The highest top row that still fills the view: 100 rows with 30 visible give 70. Content shorter
// than the view gives 0.
qint64 ReceiveBox::maxTop() const
{
    return std::max<qint64>(0, m_layout.rowCount() - visibleRowCount());
}

// Scrolls to a row, clamped to the valid range. m_viewAtEnd is renewed even when the top row stays
// the same, because rows added or removed since may have moved the end.
void ReceiveBox::setTop(qint64 row)
{
    const qint64 top = std::clamp<qint64>(row, 0, maxTop());
    m_viewAtEnd = top >= maxTop();
    if (top != m_top) {
        m_top = top;
        scheduleFrame();
    }
}

// Under a flood, appends come thousands of times a second. The view and the scroll bar follow
// them at most once a frame, so each append costs the same whatever is going on in view.
void ReceiveBox::scheduleFrame(bool viewChanged)
{
    // Adds to the flag rather than setting it, so a call without a view change does not lose an
    // earlier request to repaint.
    m_viewDirty = m_viewDirty || viewChanged;
    m_framePending = true;
    // While data flows, following its end and everything else go at the pace of arrivals.
    m_clock->request(m_arrivedSinceFrame ? FrameClock::kArrivalFrameMs
                                         : FrameClock::kInteractionFrameMs);
}

// The clock can tick when this box has nothing waiting, for instance after applyFrame() was called
// directly, so the pending flag decides.
void ReceiveBox::onFrame()
{
    if (m_framePending)
        applyFrame();
}

// Each setter repaints the bar even when it changes nothing, so only what differs is set.
void ReceiveBox::syncScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    auto *quiet = dynamic_cast<QuietScrollBar *>(bar);
    if (quiet)
        quiet->beginChanges();
    // Changing range or value calls scrollContentsBy(). The flag tells it that the box is moving
    // the bar, so the value is not taken for a user's scroll and sent back to setTop().
    m_syncingBar = true;
    const int maximum = clampToInt(maxTop());
    if (bar->maximum() != maximum || bar->minimum() != 0)
        bar->setRange(0, maximum);
    if (bar->pageStep() != visibleRowCount())
        bar->setPageStep(visibleRowCount());
    if (bar->singleStep() != 1)
        bar->setSingleStep(1);
    // Comes after the range because the bar clamps its value: with an old maximum of 70, a new top
    // of 90 would stop at 70.
    if (bar->value() != clampToInt(m_top))
        bar->setValue(clampToInt(m_top));
    m_syncingBar = false;
    if (quiet)
        quiet->endChanges();
}

// Carries out what was collected since the last frame: first the bar, then the badge, then the
// repaint. updateLayoutWidth() also calls it directly.
void ReceiveBox::applyFrame()
{
    m_framePending = false;
    m_arrivedSinceFrame = false;
    syncScrollBar();
    if (!isReading())
        m_unseen = false;
    if (m_newData->isVisible() != m_unseen) {
        placeBadge();
        m_newData->setVisible(m_unseen);
    }
    if (m_viewDirty)
        viewport()->update();
    m_viewDirty = false;
}

void ReceiveBox::placeBadge()
{
    // The size depends on text and font, so it is measured again before the badge is put in the
    // lower right corner.
    m_newData->adjustSize();
    const QSize size = m_newData->size();
    m_newData->move(viewport()->width() - size.width() - kBadgeMarginPx,
                    viewport()->height() - size.height() - kBadgeMarginPx);
}

void ReceiveBox::jumpToEnd()
{
    // A drag in progress ends first, or its timer would select again and scroll away from the end.
    m_dragging = false;
    m_dragScrollTimer.stop();
    m_desiredOffset = -1;
    moveCaret(m_store.length(), false);
    // moveCaret() does not scroll if the last row is already in view, so this call makes sure that
    // m_viewAtEnd is renewed.
    setTop(maxTop());
    scheduleFrame();
}

void ReceiveBox::setCaretPosition(qsizetype position)
{
    m_desiredOffset = -1;
    moveCaret(position, false);
}

QString ReceiveBox::selectedText() const
{
    return m_store.mid(selectionStart(), selectionEnd() - selectionStart());
}

// The anchor is clamped here, the caret in moveCaret(). The anchor may lie after the caret.
void ReceiveBox::setSelection(qsizetype anchor, qsizetype caret)
{
    m_anchor = std::clamp<qint64>(anchor, 0, m_store.length());
    m_desiredOffset = -1;
    moveCaret(caret, true);
    // moveCaret() schedules a frame for a changed caret only. Going from anchor 2, caret 8 to
    // anchor 5, caret 8 changes just the anchor and still needs a repaint.
    scheduleFrame();
}

// Sets the caret directly instead of through moveCaret(), so the view does not jump to the end of
// the text.
void ReceiveBox::selectAll()
{
    m_anchor = 0;
    m_caret = m_store.length();
    m_caretAtRowEnd = false;
    m_desiredOffset = -1;
    scheduleFrame();
}

void ReceiveBox::copy() const
{
    if (!hasSelection())
        return;
    // Checked before selectedText() is called, so a selection over the limit is not built as one
    // large string. The clipboard keeps what it had.
    if (selectionEnd() - selectionStart() > m_copyLimit) {
        messenger().show(
            Message{QStringLiteral("选中的内容太大，无法复制到剪贴板，请使用“保存到文件”"),
                    {},
                    QMessageBox::Information,
                    programTitle()});
        return;
    }
    QGuiApplication::clipboard()->setText(selectedText());
}

// A selection too large to copy leaves the primary selection as it was, as copying does.
void ReceiveBox::setPrimarySelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()
        && selectionEnd() - selectionStart() <= m_copyLimit)
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// A messenger set from outside wins. Otherwise a dialog one is made at the first message and kept,
// with the window the box is in at that time.
Messenger &ReceiveBox::messenger() const
{
    if (m_messenger)
        return *m_messenger;
    if (!m_dialogs)
        m_dialogs = std::make_unique<DialogMessenger>(window());
    return *m_dialogs;
}

// Starts at most one save at a time; saveDone() ends it. Nothing is saved for an empty store or
// when no path is chosen.
void ReceiveBox::saveToFile()
{
    if (m_saveThread || m_store.isEmpty())
        return;
    // Taken before the question, so the file holds what was there at the click.
    auto job = std::make_shared<SaveJob>();
    job->snapshot = m_store.snapshot();
    const QString suggested =
        QStringLiteral("接收-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    if (m_chooseSavePath) {
        job->path = m_chooseSavePath(suggested);
    } else {
        const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        job->path = QFileDialog::getSaveFileName(this, QStringLiteral("保存到文件"),
                                                 documents.filePath(suggested),
                                                 QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    }
    // The file dialog runs an event loop of its own, in which another save can have started, so
    // the thread is checked a second time.
    if (job->path.isEmpty() || m_saveThread)
        return;
    m_saveJob = job;
    // The thread holds its own reference to the job and touches nothing of the widget, so neither
    // has to wait for the other while writing.
    m_saveThread = QThread::create([job] {
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a cancelled or
        // failed save leaves an existing file as it was.
        QSaveFile file(job->path);
        if (!file.open(QIODevice::WriteOnly)) {
            job->error = file.errorString();
            return;
        }
        // Publishes how far the writing has come and returns false once the save was cancelled.
        const auto progress = [&job](qint64 done) {
            job->done = done;
            return !job->cancelled;
        };
        // The flag is read again after writing, so a cancel that came after the last progress
        // report still discards the file.
        if (!job->snapshot.writeUtf8(file, progress, &job->error) || job->cancelled) {
            file.cancelWriting();
            return;
        }
        job->ok = file.commit();
        if (!job->ok)
            job->error = file.errorString();
    });
    connect(m_saveThread, &QThread::finished, this, &ReceiveBox::saveDone);
    if (job->snapshot.length() > kSaveProgressUnits) {
        m_saveProgress = new QProgressDialog(QStringLiteral("正在保存到文件…"),
                                             QStringLiteral("取消"), 0, kSaveProgressSteps, this);
        m_saveProgress->setWindowTitle(programTitle());
        m_saveProgress->setWindowModality(Qt::WindowModal);
        m_saveProgress->setMinimumDuration(0);
        // Without these two the dialog would close or reset itself on reaching the last step,
        // while the file is still being committed. saveDone() removes it instead.
        m_saveProgress->setAutoClose(false);
        m_saveProgress->setAutoReset(false);
        connect(m_saveProgress, &QProgressDialog::canceled, this, [job] { job->cancelled = true; });
        m_saveProgress->show();
        m_saveProgressTimer.start(kSaveProgressIntervalMs, this);
    }
    // Started after finished() is connected, so even a save that ends at once reaches saveDone().
    m_saveThread->start();
}

void ReceiveBox::saveDone()
{
    // finished() is emitted by the thread while it is winding down, so it has to be waited for
    // before it is deleted. After that, ok and error can be read without a lock.
    m_saveThread->wait();
    delete m_saveThread;
    m_saveThread = nullptr;
    m_saveProgressTimer.stop();
    if (m_saveProgress) {
        m_saveProgress->deleteLater();
        m_saveProgress = nullptr;
    }
    // Moved out before any message is shown, so the box is ready for another save by then and the
    // job lives until the end of this function.
    const std::shared_ptr<SaveJob> job = std::move(m_saveJob);
    // A cancelled save shows no message but still emits saveFinished(). If the cancel came after a
    // successful commit, ok is true and the save counts as done.
    if (!job->ok && !job->cancelled) {
        messenger().show(
            Message{QStringLiteral("无法保存到文件"),
                    QDir::toNativeSeparators(job->path) + QStringLiteral("：") + job->error,
                    QMessageBox::Warning, programTitle()});
    }
    emit saveFinished(job->ok);
}

QString ReceiveBox::shownRowText(qint64 row) const
{
    if (row < 0 || row >= m_layout.rowCount())
        return {};
    return shownText(m_layout.rowAt(row));
}

QString ReceiveBox::shownText(const RowLayout::Row &row) const
{
    QString shown = m_store.mid(row.start, row.end - row.start);
    toShown(shown);
    return shown;
}

// Replaces unit by unit in place, so the length stays the same and indexes into the shown text
// still match the stored text. A surrogate without its partner goes through shownChar() like an
// ordinary unit.
void ReceiveBox::toShown(QString &text)
{
    char16_t *units = reinterpret_cast<char16_t *>(text.data());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (QChar::isHighSurrogate(units[i]) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]))
            ++i; // a whole pair is drawn as it is
        else
            units[i] = char16_t(shownChar(units[i]));
    }
}

qint64 ReceiveBox::firstVisibleRow() const
{
    return m_top;
}

// Counts whole rows only: a height of 206 with 20 pixel rows gives (206 - 6) / 20 = 10. The
// minimum of 1 keeps paging and maxTop() working in a tiny viewport.
int ReceiveBox::visibleRowCount() const
{
    return std::max(1, (viewport()->height() - 2 * kMarginPx) / m_lineHeight);
}

qint64 ReceiveBox::memoryUsage() const
{
    return m_store.heapBytes() + m_layout.heapBytes();
}

// The menu is a child of the box, and its actions can be found by object name. Copy needs a
// selection; saving is off while another save runs.
QMenu *ReceiveBox::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    QAction *copyAction = menu->addAction(QStringLiteral("复制(&C)"));
    copyAction->setObjectName(QStringLiteral("copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    connect(copyAction, &QAction::triggered, this, &ReceiveBox::copy);
    QAction *selectAllAction = menu->addAction(QStringLiteral("全选(&A)"));
    selectAllAction->setObjectName(QStringLiteral("selectAll"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(!m_store.isEmpty());
    connect(selectAllAction, &QAction::triggered, this, &ReceiveBox::selectAll);
    QAction *saveAction = menu->addAction(QStringLiteral("保存到文件…"));
    saveAction->setObjectName(QStringLiteral("saveToFile"));
    saveAction->setShortcut(QKeySequence::Save);
    saveAction->setEnabled(!m_store.isEmpty() && !isSaving());
    connect(saveAction, &QAction::triggered, this, &ReceiveBox::saveToFile);
    return menu;
}

void ReceiveBox::updateMetrics()
{
    const QFontMetricsF metrics(font());
    // Rounded up to whole pixels so that rows start on pixel borders: 18.2 becomes 19. At least 1,
    // because other methods divide by it.
    m_lineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    m_ascent = metrics.ascent();
    // A control character's badge is as wide as two digits, a CJK character's cell.
    const int badge = qRound(2 * metrics.horizontalAdvance(QLatin1Char('0')) * kUnitsPerPixel);
    // The measure is kept and called later, so it holds its own copies of the metrics and the
    // badge width. Ordinary characters are measured in the form they are drawn in, as shownChar()
    // gives it.
    m_advances.setMeasure([metrics, badge](char32_t c) {
        if (isControlChar(c))
            return badge;
        const char32_t shown = shownChar(c);
        return qRound(metrics.horizontalAdvance(QString::fromUcs4(&shown, 1)) * kUnitsPerPixel);
    });
    m_badgeFont = font();
    // pixelSize() is -1 for a font sized in points, which is then scaled by points. In pixels, 16
    // gives 12, while 7 gives 5 and is raised to 6.
    if (m_badgeFont.pixelSize() > 0)
        m_badgeFont.setPixelSize(std::max(kMinBadgePixels, m_badgeFont.pixelSize() * 3 / 4));
    else
        m_badgeFont.setPointSizeF(m_badgeFont.pointSizeF() * 0.75);
    // The start of the top row is remembered as a text position, since the row numbers change with
    // the new layout.
    const qint64 topRowStart = m_layout.rowStart(m_top);
    const qint64 width = layoutWidth();
    // Both branches lay out again: even at the same width, new character widths break the rows
    // elsewhere.
    if (width != m_layout.width())
        m_layout.setWidth(width); // lays out again
    else
        m_layout.relayout();
    // A view at the end stays there, so a new font does not start reading.
    setTop(m_viewAtEnd ? maxTop() : m_layout.rowOf(topRowStart));
    scheduleFrame();
}

// A viewport 406 pixels wide leaves 400 between the margins, or 25600 units. The lower bound keeps
// room for a few wide characters per row, even if the viewport is narrower and cuts them off.
qint64 ReceiveBox::layoutWidth() const
{
    const qint64 width = qint64(viewport()->width() - 2 * kMarginPx) * qint64(kUnitsPerPixel);
    return std::max<qint64>(width, kMinLayoutColumns * m_advances.advance(U'\u4E2D'));
}

// A view at the end stays at the end; any other keeps its top row's text in view.
void ReceiveBox::updateLayoutWidth()
{
    // Uses the row count from before the resize, as the viewport already has its new height. With
    // 100 rows, top 70 and 30 visible, the view was at the end; with the new count of 20 it would
    // seem not to be.
    const bool atEnd = m_top + m_visibleRows >= m_layout.rowCount();
    const qint64 topRowStart = m_layout.rowStart(m_top);
    m_layout.setWidth(layoutWidth());
    m_visibleRows = visibleRowCount();
    setTop(atEnd ? maxTop() : m_layout.rowOf(topRowStart));
    placeBadge();
    m_viewDirty = true;
    // Applied at once instead of at the next tick, so bar and badge match the new size when the
    // resize is painted.
    applyFrame();
}

// Where a line wraps, one position is both the end of a row and the start of the next. If the
// first row holds 80 units, position 80 is in row 1, or in row 0 when m_caretAtRowEnd is set.
// After a real line break the flag has no effect.
qint64 ReceiveBox::caretRow() const
{
    const qint64 row = m_layout.rowOf(m_caret);
    if (m_caretAtRowEnd && row > 0 && m_layout.rowStart(row) == m_caret) {
        const RowLayout::Row before = m_layout.rowAt(row - 1);
        if (!before.endsLine() && before.next == m_caret)
            return row - 1;
    }
    return row;
}

// Without select the anchor follows and the selection is gone. m_desiredOffset is left alone, so a
// caller that moves sideways has to reset it first.
void ReceiveBox::moveCaret(qint64 position, bool select, bool atRowEnd)
{
    position = std::clamp<qint64>(position, 0, m_store.length());
    const bool changed =
        position != m_caret || (!select && m_anchor != position) || atRowEnd != m_caretAtRowEnd;
    m_caret = position;
    if (!select)
        m_anchor = position;
    m_caretAtRowEnd = atRowEnd;
    // Reads m_caretAtRowEnd through caretRow(), so it comes after the assignments. It runs for an
    // unchanged caret too, which brings back a caret that was scrolled out of view.
    ensureCaretVisible();
    if (changed) {
        restartBlink();
        scheduleFrame();
    }
}

void ReceiveBox::ensureCaretVisible()
{
    scrollToRow(caretRow());
}

// Scrolls as little as needed. With top 10 and 20 visible rows, row 35 gives a top of 16 and
// becomes the last whole row.
void ReceiveBox::scrollToRow(qint64 row)
{
    const int visible = visibleRowCount();
    if (row < m_top)
        setTop(row);
    else if (row >= m_top + visible)
        setTop(row - visible + 1);
}

qint64 ReceiveBox::rowAtY(qreal y) const
{
    // floor() matters above the view: y = -5 with 20 pixel rows is -0.4 of a row and gives the row
    // above the top, where plain truncation would give the top row itself.
    const qint64 row = firstVisibleRow() + qint64(std::floor((y - kMarginPx) / m_lineHeight));
    return std::clamp<qint64>(row, 0, m_layout.rowCount() - 1);
}

ReceiveBox::Hit ReceiveBox::hitTest(QPointF point) const
{
    const RowLayout::Row row = m_layout.rowAt(rowAtY(point.y()));
    const qint64 offset = qint64((point.x() - kMarginPx) * kUnitsPerPixel);
    const qint64 position = m_layout.positionAt(row, offset);
    // The second value is true at the end of a wrapped row, so a click to the right of its text
    // keeps the caret there instead of at the start of the next row.
    return Hit{position, position == row.end && !row.endsLine() && !row.last};
}

// The horizontal place is remembered at the first vertical move and kept through the following
// ones, so the caret returns to its column after passing a short row. A negative m_desiredOffset
// means that none is remembered.
void ReceiveBox::moveByRows(qint64 rows, bool select)
{
    const qint64 from = caretRow();
    const RowLayout::Row current = m_layout.rowAt(from);
    if (m_desiredOffset < 0)
        m_desiredOffset = m_layout.offsetOf(current, m_caret);
    const qint64 to = std::clamp<qint64>(from + rows, 0, m_layout.rowCount() - 1);
    if (to == from) {
        // Past the first or last row the caret goes to that end of the text.
        const qint64 desired = m_desiredOffset;
        moveCaret(rows < 0 ? 0 : m_store.length(), select);
        m_desiredOffset = desired;
        return;
    }
    const RowLayout::Row target = m_layout.rowAt(to);
    const qint64 position = m_layout.positionAt(target, m_desiredOffset);
    moveCaret(position, select, position == target.end && !target.endsLine() && !target.last);
}

// A word is a run of characters other than spaces, looked for within one row, so of a wrapped word
// just the part in this row is selected. In "ab cd", position 2 before the space selects "ab", as
// the search goes back first.
void ReceiveBox::selectWordAt(qint64 position)
{
    const RowLayout::Row row = m_layout.rowAt(m_layout.rowOf(position));
    const QString text = m_store.mid(row.start, row.end - row.start);
    const auto isWord = [&](qint64 at) {
        return at >= 0 && at < text.size() && !text[qsizetype(at)].isSpace();
    };
    qint64 from = position - row.start;
    qint64 to = from;
    while (isWord(from - 1))
        --from;
    while (isWord(to))
        ++to;
    m_anchor = row.start + from;
    m_desiredOffset = -1;
    moveCaret(row.start + to, true);
    scheduleFrame();
}

void ReceiveBox::restartBlink()
{
    if (!hasFocus())
        return;
    const int flashMs = QGuiApplication::styleHints()->cursorFlashTime();
    // A caret that is lit with its timer running is left alone. Otherwise it is lit now; the flash
    // time covers on and off, so 1000 ms gives a timer of 500. Without a positive flash time it
    // stays lit.
    if (!m_caretVisible || !m_blinkTimer.isActive()) {
        m_caretVisible = true;
        if (flashMs > 0)
            m_blinkTimer.start(flashMs / 2, this);
    }
}

bool ReceiveBox::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // A focused box keeps its own copy and select-all from the window's shortcuts.
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll
            || key == QKeySequence::Save) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent() then handles. This covers the save key as well.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ReceiveBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const qint64 top = firstVisibleRow();
    // More rows than visibleRowCount(), to cover one that is partly cut off at the bottom: a
    // height of 210 with 20 pixel rows gives 207 / 20 + 2 = 12.
    const int rows = (viewport()->height() - kMarginPx) / m_lineHeight + 2;
    // No row has the number -1, so this value turns the caret off.
    const qint64 caretOn = hasFocus() && m_caretVisible ? caretRow() : -1;

    // The row start is looked up once for the top; the rows below follow from row.next. That is
    // why a row outside the dirty area is still fetched, though not drawn.
    qint64 start = m_layout.rowStart(top);
    for (int i = 0; i < rows && top + i < m_layout.rowCount(); ++i) {
        const RowLayout::Row row = m_layout.row(start);
        const int y = kMarginPx + i * m_lineHeight;
        if (y <= dirty.bottom() && y + m_lineHeight >= dirty.top()) {
            drawRow(painter, row, y);
            if (caretOn == top + i) {
                const qreal x = kMarginPx + m_layout.offsetOf(row, m_caret) / kUnitsPerPixel;
                painter.fillRect(QRectF(x, y, 1, m_lineHeight), palette().brush(QPalette::Text));
            }
        }
        if (row.last)
            break;
        start = row.next;
    }
}

void ReceiveBox::drawRow(QPainter &painter, const RowLayout::Row &row, int y) const
{
    const QPalette pal = palette();
    // For a row from 80 to 160, a selection from 100 to 300 is cut to 100 to 160. If the selection
    // misses the row, both ends clamp to the same position and nothing is highlighted.
    const qint64 selectFrom = std::clamp<qint64>(selectionStart(), row.start, row.end);
    const qint64 selectTo = std::clamp<qint64>(selectionEnd(), row.start, row.end);
    // A selected line break shows as a space's width of highlight.
    const bool breakSelected =
        row.endsLine() && selectionStart() <= row.end && selectionEnd() > row.end;
    if (selectFrom < selectTo || breakSelected) {
        const qreal x1 = kMarginPx + m_layout.offsetOf(row, selectFrom) / kUnitsPerPixel;
        qreal x2 = kMarginPx + m_layout.offsetOf(row, selectTo) / kUnitsPerPixel;
        if (breakSelected)
            x2 += m_advances.advance(U' ') / kUnitsPerPixel;
        painter.fillRect(QRectF(x1, y, x2 - x1, m_lineHeight), pal.brush(QPalette::Highlight));
    }

    // Runs of ordinary characters are drawn as text, split where the selection begins and
    // ends; each control character is drawn as a badge with its code.
    const QString stored = m_store.mid(row.start, row.end - row.start);
    const qsizetype from = qsizetype(selectFrom - row.start);
    const qsizetype to = qsizetype(selectTo - row.start);
    const qreal baseline = y + m_ascent;
    qreal x = kMarginPx;
    qreal runX = x;
    qsizetype runStart = 0;
    // Draws the text collected since runStart in one colour. Testing the start of the run is
    // enough, since the loop begins a new run where the selection starts or ends.
    const auto flush = [&](qsizetype end) {
        if (end <= runStart)
            return;
        QString shown = stored.sliced(runStart, end - runStart);
        toShown(shown);
        const bool selected = runStart >= from && runStart < to;
        painter.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(QPointF(runX, baseline), shown);
    };
    for (qsizetype i = 0; i < stored.size();) {
        char32_t c = stored[i].unicode();
        qsizetype size = 1;
        // A surrogate pair is measured and stepped over as one character.
        if (QChar::isHighSurrogate(c) && i + 1 < stored.size() && stored[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), stored[i + 1].unicode());
            size = 2;
        }
        const qreal advance = m_advances.advance(c) / kUnitsPerPixel;
        const bool control = isControlChar(c);
        // For "ab", a control character and "cd", this draws "ab" at index 2, then the badge, and
        // the next run begins at index 3.
        if (control || i == from || i == to) {
            flush(i);
            runStart = i;
            runX = x;
        }
        if (control) {
            drawBadge(painter, QRectF(x, y, advance, m_lineHeight), c, i >= from && i < to);
            runStart = i + size;
            runX = x + advance;
        }
        // Uses the same advances as the layout, so badges and the starts of runs line up with the
        // highlight and the caret.
        x += advance;
        i += size;
    }
    flush(stored.size());
}

void ReceiveBox::drawBadge(QPainter &painter, const QRectF &cell, char32_t c, bool selected) const
{
    QColor color = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    color.setAlphaF(0.7f);
    // The half pixel puts the middle of the one pixel pen on pixel centres and keeps the frame
    // inside its cell.
    const QRectF frame = cell.adjusted(0.5, 2.5, -0.5, -2.5);
    // Font and render hint are restored afterwards, because the rest of the row is drawn with the
    // same painter and sets nothing but its pen.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1));
    painter.setFont(m_badgeFont);
    painter.drawRoundedRect(frame, 2, 2);
    // At least two upper case hex digits: 7 shows as 07 and 27 as 1B.
    painter.drawText(frame, Qt::AlignCenter,
                     QStringLiteral("%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper());
    painter.restore();
}

void ReceiveBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateLayoutWidth();
}

// A new font changes widths and line height, so the text is laid out again; colours or style need
// just a repaint here.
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
    if (!m_syncingBar) {
        const QScrollBar *bar = verticalScrollBar();
        // If the bar still ends at 100 while rows have arrived up to a top of 140, dragging it to
        // its end goes to 140.
        setTop(bar->value() >= bar->maximum() ? maxTop() : bar->value());
    }
    viewport()->update();
}

void ReceiveBox::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (event == QKeySequence::Save) {
        saveToFile();
        return;
    }
    // A CR LF pair and a surrogate pair are one step, so the arrow keys do not stop inside them.
    // In "a", CR, LF, "b", position 1 goes to 3, and previousBoundary() goes from 3 back to 1.
    const auto nextBoundary = [this](qint64 at) {
        const char16_t u = m_store.unitAt(at);
        const char16_t after = m_store.unitAt(at + 1);
        const bool pair = (u == u'\r' && after == u'\n')
                          || (QChar::isHighSurrogate(u) && QChar::isLowSurrogate(after));
        return std::min(at + (pair ? 2 : 1), m_store.length());
    };
    const auto previousBoundary = [this](qint64 at) {
        const char16_t u = m_store.unitAt(at - 1);
        const char16_t before = m_store.unitAt(at - 2);
        const bool pair = (u == u'\n' && before == u'\r')
                          || (QChar::isLowSurrogate(u) && QChar::isHighSurrogate(before));
        return std::max<qint64>(at - (pair ? 2 : 1), 0);
    };
    const int page = visibleRowCount();
    // Matches either key of a pair and reports through the pointer whether it was the selecting
    // one.
    const auto moves = [&](QKeySequence::StandardKey move, QKeySequence::StandardKey select,
                           bool *selecting) {
        *selecting = event == select;
        return *selecting || event == move;
    };
    bool select = false;
    if (moves(QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, &select)) {
        m_desiredOffset = -1;
        // With a selection and no selecting key, the caret goes to the end of the selection
        // instead of one character further.
        moveCaret(hasSelection() && !select ? selectionEnd() : nextBoundary(m_caret), select);
    } else if (moves(QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, &select)) {
        m_desiredOffset = -1;
        moveCaret(hasSelection() && !select ? selectionStart() : previousBoundary(m_caret), select);
    } else if (moves(QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, &select)) {
        moveByRows(1, select);
    } else if (moves(QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, &select)) {
        moveByRows(-1, select);
    } else if (moves(QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, &select)) {
        // The view moves a page first and the caret then as many rows, so the caret keeps its
        // height in the view, except near the ends of the text.
        setTop(m_top + page);
        moveByRows(page, select);
    } else if (moves(QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, &select)) {
        setTop(m_top - page);
        moveByRows(-page, select);
    } else if (moves(QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, &select)) {
        m_desiredOffset = -1;
        moveCaret(m_layout.rowStart(caretRow()), select);
    } else if (moves(QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, &select)) {
        m_desiredOffset = -1;
        const RowLayout::Row row = m_layout.rowAt(caretRow());
        // The last argument keeps the caret on a wrapped row; without it, the same position would
        // show at the start of the next row.
        moveCaret(row.end, select, !row.endsLine() && !row.last);
    } else if (moves(QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
                     &select)) {
        m_desiredOffset = -1;
        moveCaret(0, select);
    } else if (moves(QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
                     &select)) {
        m_desiredOffset = -1;
        moveCaret(m_store.length(), select);
    } else {
        // Read-only: typing does nothing here, and the key goes on to the window.
        event->ignore();
        return;
    }
    event->accept();
}

void ReceiveBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const Hit hit = hitTest(event->position());
    m_desiredOffset = -1;
    // With Shift the old anchor stays, so the click extends the selection from there.
    moveCaret(hit.position, event->modifiers().testFlag(Qt::ShiftModifier), hit.atRowEnd);
    m_dragging = true;
    m_dragPoint = event->position();
}

void ReceiveBox::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    m_dragPoint = event->position();
    const bool outside = m_dragPoint.y() < 0 || m_dragPoint.y() > viewport()->height();
    // No move events come while the mouse is held still outside the view, so a timer goes on
    // scrolling until it returns or the button is released.
    if (outside && !m_dragScrollTimer.isActive())
        m_dragScrollTimer.start(kDragScrollIntervalMs, this);
    else if (!outside)
        m_dragScrollTimer.stop();
    const Hit hit = hitTest(m_dragPoint);
    m_desiredOffset = -1;
    moveCaret(hit.position, true, hit.atRowEnd);
}

void ReceiveBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    m_dragScrollTimer.stop();
    // Set once at the end of a drag, so the selected text is not built again for each mouse move.
    setPrimarySelection();
}

void ReceiveBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Ends the drag begun by the first press, so that small movements and the release after the
    // double click do not change the selected word.
    m_dragging = false;
    selectWordAt(hitTest(event->position()).position);
    setPrimarySelection();
}

void ReceiveBox::contextMenuEvent(QContextMenuEvent *event)
{
    // Shown without a nested event loop, so arriving data keeps flowing in meanwhile.
    QMenu *menu = createStandardContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Emitted before the menu is shown, so a receiver can still change its actions.
    emit contextMenuAboutToShow(menu);
    menu->popup(event->globalPos());
}

void ReceiveBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Marked as off so that restartBlink() begins with a lit caret and a fresh interval.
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

void ReceiveBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blinkTimer.timerId()) {
        m_caretVisible = !m_caretVisible;
        viewport()->update();
    } else if (event->timerId() == m_saveProgressTimer.timerId()) {
        if (m_saveProgress && m_saveJob) {
            // At least 1, as it is divided by below. With 250000 of 1000000 units written, the
            // dialog shows step 250.
            const qint64 total = std::max<qint64>(1, m_saveJob->snapshot.length());
            // setValue() on a modal dialog processes events, and saveDone() can run inside it, so
            // neither the dialog nor the job may be used after this call.
            m_saveProgress->setValue(int(m_saveJob->done * kSaveProgressSteps / total));
        }
    } else if (event->timerId() == m_dragScrollTimer.timerId()) {
        // Scrolls before hitTest(), which depends on the top row. A point further outside hits a
        // row further away, and moveCaret() scrolls on to it, so the speed grows with the
        // distance.
        setTop(m_top + (m_dragPoint.y() < 0 ? -1 : 1));
        const Hit hit = hitTest(m_dragPoint);
        moveCaret(hit.position, true, hit.atRowEnd);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

} // namespace ostrel
