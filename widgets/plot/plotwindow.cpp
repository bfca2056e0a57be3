/*
 * Collects numbers from arriving text and draws them at frame pace, with controls for pausing,
 * scaling and saving. Input runs from addReceived or addText through addRead into m_feed; addRead
 * then sets m_arrived and asks the clock for a frame, and onFrame brings legend, view and status
 * up to date at once, however many reads came between. A save asks for a path, takes the data on
 * the GUI thread and leaves the writing to m_saver, until onSaved gives the buttons back. The
 * constructor builds the controls before it connects saver and clock, whose slots use them.
 */
#include "widgets/plot/plotwindow.h"

#include "core/buildconfig.h"
#include "core/files/systemreason.h"
#include "core/plot/plotcsv.h"
#include "widgets/frameclock.h"
#include "widgets/plot/plotpicture.h"
#include "widgets/plot/plotsaver.h"
#include "widgets/plot/plotview.h"
#include "widgets/windowplacement.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {
namespace {

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The pattern needs a %1 for the local time. The stamp goes down to seconds, so two names made
// within one second are the same.
QString stamped(const QString &pattern)
{
    return pattern.arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

} // namespace

// Without a clock from the caller, the window makes one and owns it as parent. Closing the window
// deletes it, so a caller that keeps a pointer has to notice that, with a QPointer for instance.
PlotWindow::PlotWindow(FrameClock *clock, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_clock(clock ? clock : new FrameClock(this))
{
    setObjectName(QStringLiteral("plotWindow"));
    setWindowTitle(QStringLiteral("波形图 — ") + QString::fromUtf8(buildconfig::kTitle));
    setAttribute(Qt::WA_DeleteOnClose);
    // Started before any input can come: elapsedMs, and with it the times of received samples,
    // counts from here.
    m_opened.start();
    buildControls();
    m_saver = new PlotSaver(this);
    connect(m_saver, &PlotSaver::finished, this, &PlotWindow::onSaved);
    connect(m_clock, &FrameClock::frame, this, &PlotWindow::onFrame);
    m_statusTimer.setSingleShot(true);
    m_statusTimer.setInterval(kStatusPeriodMs);
    // The trailing half of the throttle in onFrame. Frames that fell within the period only set
    // m_statusDue; this shows their final count, so the label doesn't stay behind when input
    // stops.
    connect(&m_statusTimer, &QTimer::timeout, this, [this] {
        if (m_statusDue)
            updateStatus();
        m_statusDue = false;
    });
    resize(kPreferredWidth, kPreferredHeight);
    updateStatus();
}

// The widgets are made without a parent and get the window as theirs once buildControls adds these
// rows to its layout. m_view is still null here, so signals meant for it are connected in
// buildControls; the starting values set here therefore reach no slot.
QLayout *PlotWindow::buildToolRows()
{
    m_pause = new QPushButton(kPauseCaption);
    m_pause->setObjectName(QStringLiteral("pause"));
    m_pause->setCheckable(true);
    m_timeAxis = new QCheckBox(QStringLiteral("按到达时间"));
    m_timeAxis->setObjectName(QStringLiteral("timeAxis"));
    m_window = new QSpinBox;
    m_window->setObjectName(QStringLiteral("windowSamples"));
    m_window->setRange(10, int(PlotView::kMaxWindowSamples));
    m_window->setValue(int(PlotView::kDefaultWindowSamples));
    m_window->setGroupSeparatorShown(true);
    m_saveCsv = new QPushButton(QStringLiteral("保存为 CSV…"));
    m_saveCsv->setObjectName(QStringLiteral("saveCsv"));
    m_saveImage = new QPushButton(QStringLiteral("保存为图片…"));
    m_saveImage->setObjectName(QStringLiteral("saveImage"));
    // Two rows, so that the window fits in 80 % of a small or highly scaled screen.
    auto *rows = new QVBoxLayout;
    auto *view = new QHBoxLayout;
    view->addWidget(m_pause);
    view->addWidget(m_timeAxis);
    view->addWidget(new QLabel(QStringLiteral("显示最近")));
    view->addWidget(m_window);
    view->addWidget(new QLabel(QStringLiteral("个样本")));
    view->addStretch();
    view->addWidget(m_saveCsv);
    view->addWidget(m_saveImage);
    rows->addLayout(view);
    rows->addLayout(buildScaleRow());
    connect(m_saveCsv, &QPushButton::clicked, this, &PlotWindow::saveCsv);
    connect(m_saveImage, &QPushButton::clicked, this, &PlotWindow::saveImage);
    return rows;
}

QHBoxLayout *PlotWindow::buildScaleRow()
{
    m_autoScale = new QCheckBox(QStringLiteral("自动缩放"));
    m_autoScale->setObjectName(QStringLiteral("autoScale"));
    m_autoScale->setChecked(true);
    m_yMin = new QLineEdit;
    m_yMin->setObjectName(QStringLiteral("yMin"));
    m_yMax = new QLineEdit;
    m_yMax->setObjectName(QStringLiteral("yMax"));
    auto *row = new QHBoxLayout;
    row->addWidget(m_autoScale);
    row->addWidget(new QLabel(QStringLiteral("Y 最小")));
    row->addWidget(m_yMin);
    row->addWidget(new QLabel(QStringLiteral("Y 最大")));
    row->addWidget(m_yMax);
    row->addStretch();
    for (QLineEdit *edit : {m_yMin, m_yMax}) {
        edit->setValidator(new QDoubleValidator(edit));
        // Wide enough for kRangeFieldChars digits in the font as it is, at every scale.
        edit->setFixedWidth(
            edit->minimumSizeHint().width()
            + edit->fontMetrics().horizontalAdvance(QString(kRangeFieldChars, u'0')));
        // Matches autoscale being checked at the start; the toggle handler in buildControls keeps
        // the two opposite from then on.
        edit->setEnabled(false);
    }
    return row;
}

void PlotWindow::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buildToolRows());
    // The view gets the feed's samples once, here. Later calls to samplesArrived carry no data
    // with them, just the word that there is more to draw.
    m_view = new PlotView(m_feed.samples());
    layout->addWidget(m_view, 1);
    auto *bottom = new QHBoxLayout;
    m_legend = new QGridLayout;
    bottom->addLayout(m_legend);
    bottom->addStretch();
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("plotStatus"));
    bottom->addWidget(m_status);
    layout->addLayout(bottom);

    connect(m_pause, &QPushButton::toggled, m_view, [this](bool paused) {
        // The caption says what a click does: go on while paused.
        m_pause->setText(paused ? kResumeCaption : kPauseCaption);
        m_view->setPaused(paused);
    });
    connect(m_timeAxis, &QCheckBox::toggled, m_view, &PlotView::setTimeAxis);
    connect(m_window, &QSpinBox::valueChanged, m_view, &PlotView::setWindowSamples);
    connect(m_autoScale, &QCheckBox::toggled, this, [this](bool on) {
        m_yMin->setEnabled(!on);
        m_yMax->setEnabled(!on);
        if (!on && m_yMin->text().isEmpty() && m_yMax->text().isEmpty()) {
            // The fields start at the bounds in view, so turning autoscale off changes nothing.
            const PlotSpan shown = m_view->shownValues();
            m_yMin->setText(QString::number(shown.start, 'g', 6));
            m_yMax->setText(QString::number(shown.end, 'g', 6));
        }
        // Setting text from code emits no editingFinished, so the range is applied by hand. It
        // comes before setAutoScale, so that the view already has its fixed bounds when autoscale
        // goes off.
        applyFixedRange();
        m_view->setAutoScale(on);
    });
    connect(m_yMin, &QLineEdit::editingFinished, this, &PlotWindow::applyFixedRange);
    connect(m_yMax, &QLineEdit::editingFinished, this, &PlotWindow::applyFixedRange);
    connect(m_view, &PlotView::viewMoved, this, &PlotWindow::updateStatus);
}

// With 1000 x 600 free, 80 % is 800 x 480, so a preferred 900 x 520 shrinks to that. With 1920 x
// 1080 free the bound is 1536 x 864 and the preferred size stands.
QRect PlotWindow::placement(const QRect &available, const QSize &preferred, const QSize &least)
{
    return centredWithin(available, preferred.boundedTo(percentOf(available, kMostScreenPercent)),
                         least);
}

void PlotWindow::placeWithin(const QRect &available)
{
    setGeometry(placement(available, QSize(kPreferredWidth, kPreferredHeight), minimumSizeHint()));
}

// Reads both fields afresh whichever of them changed. An empty or unreadable field, or a pair such
// as 5 and 5, fails the test below and passes 0, 0, which is how the view is told that there is no
// fixed range.
void PlotWindow::applyFixedRange()
{
    bool minOk = false;
    bool maxOk = false;
    const double min = QLocale().toDouble(m_yMin->text(), &minOk);
    const double max = QLocale().toDouble(m_yMax->text(), &maxOk);
    // Bounds that make no span leave autoscale's in force.
    if (minOk && maxOk && min < max)
        m_view->setFixedRange(min, max);
    else
        m_view->setFixedRange(0, 0);
}

// Works out the stretch of time the read covers. With the last read at 5000 ms, one at 5030 ms is
// spread over 5000 to 5030; one at 65000 ms is spread over 64900 to 65000, since kMostSpreadMs is
// 100.
void PlotWindow::addReceived(const ReceivedInput &input)
{
    // Comes before the return, so that binary input turns the hint in the status on and the next
    // text input turns it off again.
    setNeedsText(input.binary);
    if (input.binary)
        return;
    const double now = elapsedMs();
    // The lines of one read came over the time since the last, up to a bound: a board quiet
    // for a minute sends its next lines all at once.
    const double since = std::max(m_lastReadMs, now - kMostSpreadMs);
    m_lastReadMs = now;
    if (input.text.isEmpty())
        addRead(QString::fromLatin1(input.ascii), since, now);
    else if (input.ascii.isEmpty())
        addRead(input.text, since, now);
    else
        addRead(QString::fromLatin1(input.ascii) + input.text, since, now);
}

void PlotWindow::addText(QStringView text, double timeMs)
{
    addRead(text, timeMs, timeMs);
}

// The common end of addReceived and addText; the latter passes one time twice, so its lines have
// no spread. While m_needsText is set the text is dropped, not kept for later. When the feed
// reports 0, no frame is asked for, as there is nothing new to draw.
void PlotWindow::addRead(QStringView text, double fromMs, double toMs)
{
    if (m_needsText)
        return;
    if (m_feed.addText(text, fromMs, toMs) == 0)
        return;
    m_arrived = true;
    m_clock->request(FrameClock::kArrivalFrameMs);
}

// addReceived calls this for every read, so an unchanged state returns before the label is laid
// out again.
void PlotWindow::setNeedsText(bool needsText)
{
    if (needsText == m_needsText)
        return;
    m_needsText = needsText;
    updateStatus();
}

// The clock may be shared with other users, whose requests also bring frames here; m_arrived tells
// whether this window has anything new. The first frame after a quiet spell updates the status at
// once, and later ones within kStatusPeriodMs leave it to the timer.
void PlotWindow::onFrame()
{
    if (!m_arrived)
        return;
    m_arrived = false;
    addLegendEntries();
    m_view->samplesArrived();
    // A count that changes every frame can't be read anyway, and relaying out the label every
    // frame costs more than the new samples.
    if (!m_statusTimer.isActive()) {
        updateStatus();
        m_statusTimer.start();
    } else {
        m_statusDue = true;
    }
}

// Adds buttons just for series that have none yet, so existing ones keep their hidden or shown
// state. A button's place in m_legendEntries is its series number, which the loop relies on to
// find the next one missing.
void PlotWindow::addLegendEntries()
{
    const PlotSamples &samples = m_feed.samples();
    while (m_legendEntries.size() < samples.seriesCount()) {
        const int series = int(m_legendEntries.size());
        const QString name = samples.seriesName(series);
        auto *entry = new QToolButton;
        entry->setObjectName(QStringLiteral("legend%1").arg(series + 1));
        // A long name would widen the window beyond the screen; the tooltip has it whole.
        entry->setText(name.size() > kLegendNameChars ? name.left(kLegendNameChars - 1) + u'…'
                                                      : name);
        entry->setIcon(swatch(PlotView::seriesColor(series)));
        entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        entry->setCheckable(true);
        entry->setChecked(true);
        entry->setAutoRaise(true);
        entry->setToolTip((name.size() > kLegendNameChars ? name + u'\n' : QString())
                          + QStringLiteral("单击隐藏或显示这条曲线"));
        connect(entry, &QToolButton::toggled, m_view,
                [this, series](bool shown) { m_view->setSeriesHidden(series, !shown); });
        // Filled row by row, four to a row: series 5 goes to row 1, column 1.
        m_legend->addWidget(entry, series / kLegendColumns, series % kLegendColumns);
        m_legendEntries.append(entry);
    }
}

void PlotWindow::updateStatus()
{
    if (m_needsText) {
        m_status->setText(QStringLiteral("十六进制显示时不绘图，请选择字符格式显示"));
        return;
    }
    // The total includes rows no longer held: with firstIndex() at 500 and 1000 rows kept, the
    // label says 1500.
    const PlotSamples &samples = m_feed.samples();
    QString text = QStringLiteral("共 %1 个样本").arg(samples.firstIndex() + samples.rowCount());
    if (samples.dropped() > 0)
        text += QStringLiteral("，最早的 %1 个已超出容量而丢弃").arg(samples.dropped());
    m_status->setText(text);
}

// A chooser set from outside replaces the dialog altogether and gets the bare file name; the
// dialog starts in the documents folder. An empty answer means that nothing is to be saved.
QString PlotWindow::askSavePath(const QString &suggested, const QString &filter)
{
    if (m_chooseSavePath)
        return m_chooseSavePath(suggested, filter);
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return QFileDialog::getSaveFileName(this, QStringLiteral("保存到文件"),
                                        documents.filePath(suggested), filter);
}

void PlotWindow::reportSaveFailure(const QString &path, const QString &reason)
{
    const Message message{QStringLiteral("保存失败"),
                          QDir::toNativeSeparators(path) + "\n" + fileReason(reason),
                          QMessageBox::Warning, windowTitle()};
    if (m_messenger) {
        m_messenger->show(message);
    } else {
        DialogMessenger dialogs(this);
        dialogs.show(message);
    }
}

// Grabs the view as it stands, paused or scrolled included, and so has to run on the GUI thread.
// Hidden series are left out of the legend, while the others keep the colours of their series
// numbers.
QImage PlotWindow::picture() const
{
    QList<LegendEntry> entries;
    const PlotSamples &samples = m_feed.samples();
    for (int s = 0; s < samples.seriesCount(); ++s) {
        if (!m_view->isSeriesHidden(s))
            entries.append({samples.seriesName(s), PlotView::seriesColor(s)});
    }
    return withLegend(m_view->grab().toImage(), entries, font());
}

bool PlotWindow::isSaving() const
{
    return m_saver->isSaving();
}

void PlotWindow::saveCsv()
{
    if (isSaving())
        return;
    const QString path = askSavePath(stamped(QStringLiteral("波形-%1.csv")),
                                     QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)"));
    // The question runs an event loop, in which another save may have begun.
    if (path.isEmpty() || isSaving())
        return;
    // A copy shares the samples' blocks: it costs what their count costs, not the rows.
    const PlotSamples samples = m_feed.samples();
    (void)m_saver->save(path, [samples](QIODevice &file, QString *reason) {
        return writePlotCsv(samples, file, reason);
    });
    // Both buttons go off, since the two kinds of save share one saver; onSaved turns them on
    // again.
    m_saveCsv->setEnabled(false);
    m_saveImage->setEnabled(false);
}

// Takes the same steps as saveCsv, with the same second look at isSaving after the question.
void PlotWindow::saveImage()
{
    if (isSaving())
        return;
    const QString path = askSavePath(stamped(QStringLiteral("波形-%1.png")),
                                     QStringLiteral("PNG 图片 (*.png);;所有文件 (*)"));
    if (path.isEmpty() || isSaving())
        return;
    // Drawn here, where widgets draw; only the encoding and the writing go to the thread.
    const QImage image = picture();
    (void)m_saver->save(path, [image](QIODevice &file, QString *reason) {
        // The format is named outright, so the file holds a PNG whatever extension the user typed.
        if (image.save(&file, "PNG"))
            return true;
        *reason = file.errorString();
        return false;
    });
    m_saveCsv->setEnabled(false);
    m_saveImage->setEnabled(false);
}

// Runs for either kind of save. The buttons come back before a failure is shown, and saveFinished
// goes out last, when isSaving and the controls can be used for another save.
void PlotWindow::onSaved(bool ok, const QString &path, const QString &reason)
{
    m_saveCsv->setEnabled(true);
    m_saveImage->setEnabled(true);
    if (!ok)
        reportSaveFailure(path, reason);
    emit saveFinished(ok);
}

} // namespace ostrel
