/*
 * Runs the whole program with its plot window open and compares the window with what a board
 * prints on a pty. Plotting carries the shared steps: start() shows the form, opens the plot from
 * the receive box's menu and opens the port last, and send() writes lines and waits until their
 * rows are in the samples. The tests then look at samples(), view() and the controls, which are
 * found by object name. The window is fetched anew on each access because closing it leaves none,
 * and its samples go with it. The save tests go through saveTo(), which replaces the file dialog
 * and waits for the saving thread.
 */
#include "terminalfixture.h"

#include "core/plot/plotsamples.h"
#include "core/port/comm1.h"
#include "core/receivedinput.h"
#include "handlers/plotcontrols.h"
#include "widgets/plot/plotview.h"
#include "widgets/plot/plotwindow.h"
#include "widgets/receive/receivebox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace ostrel;

namespace {

// An upper limit and not a delay: the waits end as soon as their condition holds.
constexpr int kWaitMs = 10000;

// The whole program with the plot open, and a pty that plays the board.
struct Plotting : TerminalFixture
{
    QString m_device; // COM1, when not the fixture's pty

    explicit Plotting(const QString &device = {})
        : m_device(device)
    {
        // The base class is complete by now, so its `messages` can be handed to the new terminal,
        // and the checks on messages work the same for either device.
        if (!m_device.isEmpty()) {
            terminal = std::make_unique<Terminal>(seamsOnDevice(m_device, messages));
        }
    }

    // Dereferences the result of the search, so the form must hold a PlotControls of this object
    // name.
    PlotControls &controls() const
    {
        return *form().findChild<PlotControls *>(QStringLiteral("plotControls"));
    }
    // Null before the menu entry is triggered and again once the window has closed. view(),
    // samples(), control() and status() dereference it, so they may be called only while the
    // window is open.
    PlotWindow *window() const { return controls().plotWindow(); }
    PlotView &view() const { return *window()->view(); }
    const PlotSamples &samples() const { return window()->samples(); }
    // Both the object name and the type T have to match a child of the window, for the result is
    // dereferenced.
    template <typename T> T &control(const char *name) const
    {
        return *window()->findChild<T *>(QLatin1String(name));
    }
    QString status() const { return control<QLabel>("plotStatus").text(); }

    // A right click in the receive box, then 波形图… in its menu.
    [[nodiscard]] bool openFromMenu()
    {
        QWidget *viewport = form().text1()->viewport();
        const QPoint at(4, 4);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &click);
        auto *entry = form().text1()->findChild<QAction *>(QStringLiteral("openPlot"));
        if (!entry || entry->text() != QStringLiteral("波形图…"))
            return false;
        // The action's parent is its menu. Owning it here deletes it with its entries on return,
        // so the next call finds the entry of its own menu and not an old one.
        std::unique_ptr<QMenu> menu(qobject_cast<QMenu *>(entry->parent()));
        // Triggered directly, without a click on the menu; the window has to be visible as soon as
        // this returns.
        entry->trigger();
        return window() && window()->isVisible();
    }

    [[nodiscard]] bool start()
    {
        terminal->show();
        // The plot first, so that it sees everything the port brings.
        return QTest::qWaitForWindowExposed(&form()) && openFromMenu()
               && QTest::qWaitForWindowExposed(window()) && openPort();
    }

    // The board prints `lines`, a few at a time as a board does, and the plot has them all.
    [[nodiscard]] bool send(const QList<QByteArray> &lines, qsizetype expectedRows)
    {
        // Twenty lines, for example, go out as pieces of 7, 7 and 6.
        for (qsizetype i = 0; i < lines.size(); i += 7) {
            QByteArray piece;
            for (qsizetype j = i; j < std::min(i + 7, lines.size()); ++j)
                piece += lines.at(j);
            if (!pty.write(piece))
                return false;
            QTest::qWait(2);
        }
        QDeadlineTimer deadline(kWaitMs);
        // `expectedRows` is the total in the plot, with the rows from before this call, not the
        // number of new ones.
        while (samples().rowCount() < expectedRows && !deadline.hasExpired())
            QTest::qWait(5);
        // Equality, so that surplus rows fail as well as a timeout.
        return samples().rowCount() == expectedRows;
    }
    // Two series far apart: `a` counts up from `first`, and `b` runs through 1000 to 1006. Number
    // 8, for instance, gives "a=8,b=1001". Tests use the gap to tell from the scale which series
    // is in view.
    [[nodiscard]] bool sendNumbers(int first, int count)
    {
        QList<QByteArray> lines;
        for (int i = first; i < first + count; ++i)
            lines.append("a=" + QByteArray::number(i) + ",b=" + QByteArray::number(1000 + i % 7)
                         + "\r\n");
        return send(lines, samples().rowCount() + count);
    }

    // Clicks the button with `path` as the chosen file and returns the name that the window
    // suggested. It does not say whether the save succeeded; callers check the file or the
    // messages.
    QString saveTo(const char *button, const QString &path)
    {
        QString suggested;
        // The chooser refers to local variables, so it serves only the save made in this call.
        window()->setSavePathChooser([&](const QString &name, const QString &) {
            suggested = name;
            return path;
        });
        // The save runs on a thread of its own: its end is what the caller looks at.
        QSignalSpy saved(window(), &PlotWindow::saveFinished);
        control<QPushButton>(button).click();
        // The spy exists before the click, so a save that has already ended is seen. Without the
        // isEmpty() check, wait() would then wait for a second signal.
        if (saved.isEmpty() && !saved.wait(kWaitMs))
            qWarning("the save did not end");
        return suggested;
    }
};

// Wants the exact colour, alpha included. Callers therefore convert to Format_RGB32, where every
// pixel is opaque; a blended pixel at the edge of a line does not count.
bool holdsColor(const QImage &image, const QColor &color)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == color)
                return true;
        }
    }
    return false;
}

// lstat() does not follow a symbolic link, so a link put in place of the node would show up as a
// link. The result is 0, which is no file type, if the path cannot be examined.
mode_t typeOf(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

} // namespace

// The plot window, opened from the receive box's menu and fed by what the board prints.
class TestPlotControls : public QObject
{
    Q_OBJECT

private slots:
    void shouldOpenOneWindowOfItsOwnFromTheMenu();
    void shouldPlotTheBoardsSeries();
    void shouldHoldTheViewWhilePausedAndGoOnCollecting();
    void shouldSaveACsvOfEverySampleSent();
    void shouldReportASaveThatFails_data();
    void shouldReportASaveThatFails();
    void shouldSaveAPictureOfTheView();
    void shouldNotReplaceWhatIsNotARegularFile_data();
    void shouldNotReplaceWhatIsNotARegularFile();
    void shouldGiveTheRealReasonWhereNoFileCanBeMade_data();
    void shouldGiveTheRealReasonWhereNoFileCanBeMade();
    void shouldHideASeriesByItsLegendEntry();
    void shouldScaleToTheFixedBoundsWhenAutoscaleIsOff();
    void shouldZoomPanAndReturnToFollowing();
    void shouldFollowTheLastSamplesByIndexOrTime();
    void shouldSayItNeedsTextDisplayInHexMode();
};

void TestPlotControls::shouldOpenOneWindowOfItsOwnFromTheMenu()
{
    Plotting p;
    QVERIFY(p.pty.isValid());
    QVERIFY(p.start());
    PlotWindow *first = p.window();
    QCOMPARE(first->windowTitle(), QStringLiteral("波形图 — Ostrel开发板串口调试软件"));
    QCOMPARE(first->windowModality(), Qt::NonModal);
    QVERIFY(first->isWindow());
    // A second use of the entry must bring up the same window, not another.
    QVERIFY(p.openFromMenu());
    QCOMPARE(p.window(), first);
    QVERIFY(p.sendNumbers(0, 5));

    first->close();
    // The window goes away through the event loop, hence the wait instead of an immediate check.
    QTRY_VERIFY_WITH_TIMEOUT(!p.window(), kWaitMs);
    // Closed, nothing is plotted, and the main window goes on as before.
    QVERIFY(p.pty.write("1,2,3\r\n"));
    // Once the main window shows the line, it has certainly been received, with no plot open to
    // take it.
    QTRY_VERIFY_WITH_TIMEOUT(p.form().text1()->text().endsWith("1,2,3\r\n"), kWaitMs);
    QVERIFY(p.form().isVisible());
    QVERIFY(p.openFromMenu());
    // The new window starts empty: neither the five rows of the first window nor the line received
    // in between are in it.
    QCOMPARE(p.samples().rowCount(), 0);
}

void TestPlotControls::shouldPlotTheBoardsSeries()
{
    QProcess board;
    board.start(QStringLiteral(OSTREL_BOARD_EXECUTABLE), {QStringLiteral("--wave=500")});
    QVERIFY2(board.waitForStarted(kWaitMs), qPrintable(board.errorString()));
    // The first line of the board's output names the device to open, so the whole line must be
    // there before it is read.
    QTRY_VERIFY_WITH_TIMEOUT(board.canReadLine(), kWaitMs);
    const QString device = QString::fromLocal8Bit(board.readLine()).trimmed();
    Plotting p(device);
    QVERIFY(p.start());
    QTRY_VERIFY_WITH_TIMEOUT(p.samples().rowCount() >= 300, kWaitMs);
    // With the port closed, the receive box and the samples stop changing and can be compared row
    // by row.
    p.form().command5()->click();
    QVERIFY(!p.comm().portOpen());
    board.terminate();
    QVERIFY(board.waitForFinished(kWaitMs));

    // Every whole line the board sent, as the receive box shows it, is a row of the plot.
    QList<QByteArray> lines = p.form().text1()->text().toLatin1().split('\n');
    lines.removeLast(); // cut off by the close, or empty
    // Keeps only lines that start with the first series, which also drops a first line whose
    // beginning was not received.
    lines.removeIf([](const QByteArray &line) { return !line.startsWith("sine="); });
    const PlotSamples &samples = p.samples();
    QCOMPARE(samples.rowCount(), lines.size());
    const QStringList names{"sine", "ramp", "noise"};
    QCOMPARE(samples.seriesCount(), 3);
    for (qsizetype row = 0; row < lines.size(); ++row) {
        const QList<QByteArray> fields = lines.at(row).trimmed().split(',');
        QCOMPARE(fields.size(), 3);
        for (int s = 0; s < 3; ++s) {
            QCOMPARE(fields.at(s).split('=').at(0), names.at(s).toLatin1());
            // An exact comparison of doubles is right here, as both sides come from the same
            // digits.
            QCOMPARE(samples.series(s).at(row), fields.at(s).split('=').at(1).toDouble());
        }
    }
    for (int s = 0; s < 3; ++s) {
        QCOMPARE(samples.seriesName(s), names.at(s));
        // Legend entries are numbered from 1, the series from 0.
        const QString legend = QStringLiteral("legend%1").arg(s + 1);
        QTRY_VERIFY_WITH_TIMEOUT(p.window()->findChild<QToolButton *>(legend), kWaitMs);
        QCOMPARE(p.window()->findChild<QToolButton *>(legend)->text(), names.at(s));
    }
    // Following, the view ends at the newest sample, a window's width back, and its scale
    // takes in the sine's and the ramp's swings.
    // Never before the first sample while the window fills.
    const double newest =
        std::max(double(samples.rowCount()), double(PlotView::kDefaultWindowSamples));
    // With a window of 1,000 samples, 300 rows give the span 0 to 1,000, and 1,200 rows give 200
    // to 1,200.
    QCOMPARE(p.view().shownSpan(), (PlotSpan{newest - PlotView::kDefaultWindowSamples, newest}));
    QVERIFY(p.view().shownValues().start < -99);
    QVERIFY(p.view().shownValues().end > 199);
}

void TestPlotControls::shouldHoldTheViewWhilePausedAndGoOnCollecting()
{
    Plotting p;
    QVERIFY(p.start());
    QVERIFY(p.sendNumbers(0, 100));
    // The status is waited for because it may follow the samples with a delay.
    QTRY_COMPARE_WITH_TIMEOUT(p.status(), QStringLiteral("共 100 个样本"), kWaitMs);
    auto &pause = p.control<QPushButton>("pause");
    QCOMPARE(pause.text(), QStringLiteral("暂停"));
    pause.click();
    QVERIFY(p.view().isPaused());
    // The button shows that it is held down, and what a click does now.
    QVERIFY(pause.isChecked());
    QCOMPARE(pause.text(), QStringLiteral("继续"));
    const PlotSpan span = p.view().shownSpan();
    const PlotSpan values = p.view().shownValues();
    // Taken after the pause, so that any later difference comes from the new samples.
    const QImage before = p.view().grab().toImage();

    // Succeeds only if the row count rises by 150, which proves that collecting goes on during the
    // pause.
    QVERIFY(p.sendNumbers(100, 150));
    QTRY_COMPARE_WITH_TIMEOUT(p.status(), QStringLiteral("共 250 个样本"), kWaitMs);
    QCOMPARE(p.view().shownSpan(), span);
    QCOMPARE(p.view().shownValues(), values);
    // Pixel for pixel the same, which also covers what the two spans do not describe, such as the
    // curves.
    QCOMPARE(p.view().grab().toImage(), before);

    pause.click();
    QVERIFY(!p.view().isPaused());
    QCOMPARE(pause.text(), QStringLiteral("暂停"));
    // Following again: the newest is in view, in a window that starts at the first sample.
    QCOMPARE(p.view().shownSpan().end, std::max(250.0, double(PlotView::kDefaultWindowSamples)));
    QVERIFY(p.view().grab().toImage() != before);
}

void TestPlotControls::shouldSaveACsvOfEverySampleSent()
{
    Plotting p;
    QVERIFY(p.start());
    // Bare numbers, named ones, a line without a number, a series that starts late, and a
    // number the board's output splits across two reads.
    QVERIFY(p.pty.write("1.5,-2\r\nboot ok\r\nt=3e2,7\n"));
    // Two rows from three lines: "boot ok" has no number and makes none.
    QTRY_COMPARE_WITH_TIMEOUT(p.samples().rowCount(), 2, kWaitMs);
    QVERIFY(p.pty.write("-0.1"));
    // The first half must have been read before the second is written; otherwise both could arrive
    // in one read and nothing would be split.
    QTRY_VERIFY_WITH_TIMEOUT(p.form().text1()->text().endsWith("-0.1"), kWaitMs);
    // Completes -0.125. The semicolon separates fields as a comma does, and a carriage return
    // alone ends the line.
    QVERIFY(p.pty.write("25;8\r"));
    QTRY_COMPARE_WITH_TIMEOUT(p.samples().rowCount(), 3, kWaitMs);

    QTemporaryDir dir;
    const QString path = dir.filePath("plot.csv");
    const QString suggested = p.saveTo("saveCsv", path);
    QVERIFY2(suggested.endsWith(".csv"), qPrintable(suggested));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n');
    // A header, three rows, and the empty piece after the last line feed.
    QCOMPARE(rows.size(), 5);
    // Bare numbers name their series by position, counted among the bare ones: in "t=3e2,7" the 7
    // belongs to series 1 although it is the second field. `t` comes last because it appeared
    // last. The \r is left from the CR LF line end.
    QCOMPARE(rows.at(0), QByteArray("index,time_s,1,2,t\r"));
    const QList<QList<QByteArray>> expected{
        {"0", "1.5", "-2", ""}, {"1", "7", "", "300"}, {"2", "-0.125", "8", ""}};
    double lastTime = 0;
    for (int r = 0; r < 3; ++r) {
        // chopped(1) removes the \r, which would otherwise stick to the last field.
        QList<QByteArray> fields = rows.at(r + 1).chopped(1).split(',');
        QCOMPARE(fields.size(), 5);
        // The time depends on when the data arrived, so it is taken out and checked only for never
        // running backwards. The other four fields are compared exactly, with an empty one where a
        // series has no value.
        const double time = fields.takeAt(1).toDouble();
        QVERIFY2(time >= lastTime, rows.at(r + 1).constData());
        lastTime = time;
        QCOMPARE(fields, expected.at(r));
    }
    QCOMPARE(rows.at(4), QByteArray());
    QVERIFY(p.messages.messages.isEmpty());
}

void TestPlotControls::shouldReportASaveThatFails_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("CSV") << QByteArray("saveCsv");
    QTest::newRow("picture") << QByteArray("saveImage");
}

void TestPlotControls::shouldReportASaveThatFails()
{
    QFETCH(QByteArray, button);
    Plotting p;
    QVERIFY(p.start());
    QVERIFY(p.sendNumbers(0, 3));
    QTemporaryDir dir;
    // The folder does not exist, so the file cannot be created.
    const QString path = dir.filePath("no such folder/plot.out");
    (void)p.saveTo(button.constData(), path);
    QCOMPARE(p.messages.messages.size(), 1);
    QCOMPARE(p.messages.messages.at(0).text, QStringLiteral("保存失败"));
    QVERIFY(p.messages.messages.at(0).informativeText.contains("plot.out"));
    QVERIFY(!QFile::exists(path));
}

void TestPlotControls::shouldSaveAPictureOfTheView()
{
    Plotting p;
    QVERIFY(p.start());
    QVERIFY(p.sendNumbers(0, 50));
    // The legend in place first, so that the view keeps its size while the save runs.
    QTRY_VERIFY_WITH_TIMEOUT(p.window()->findChild<QToolButton *>("legend2"), kWaitMs);
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.png");
    QVERIFY(p.saveTo("saveImage", path).endsWith(".png"));
    QImage image;
    QVERIFY(image.load(path, "PNG"));
    // The view as it is on screen, and its legend under it.
    const QImage view = p.view().grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The picture is as wide as the view and higher by the legend, so the view's height marks
    // where the legend begins in the checks below.
    QCOMPARE(image.width(), view.width());
    QVERIFY(image.height() > view.height());
    QCOMPARE(image.convertToFormat(QImage::Format_RGB32).copy(view.rect()), view);
    const QImage legend =
        image.copy(0, view.height(), image.width(), image.height() - view.height())
            .convertToFormat(QImage::Format_RGB32);
    QVERIFY(holdsColor(legend, PlotView::seriesColor(0)));
    QVERIFY(holdsColor(legend, PlotView::seriesColor(1)));
    // A hidden series is neither drawn nor in the legend.
    p.control<QToolButton>("legend2").click();
    // Asks the window for its picture directly, without another save.
    const QImage shown = p.window()->picture().convertToFormat(QImage::Format_RGB32);
    QVERIFY(holdsColor(shown.copy(0, view.height(), shown.width(), shown.height() - view.height()),
                       PlotView::seriesColor(0)));
    QVERIFY(!holdsColor(shown.copy(0, view.height(), shown.width(), shown.height() - view.height()),
                        PlotView::seriesColor(1)));
}

void TestPlotControls::shouldNotReplaceWhatIsNotARegularFile_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("type");
    // Two buttons and two node types make four rows.
    for (const char *button : {"saveCsv", "saveImage"}) {
        QTest::addRow("%s to a FIFO", button) << QByteArray(button) << int(S_IFIFO);
        QTest::addRow("%s to a character device", button) << QByteArray(button) << int(S_IFCHR);
    }
}

void TestPlotControls::shouldNotReplaceWhatIsNotARegularFile()
{
    QFETCH(QByteArray, button);
    QFETCH(int, type);
    QTemporaryDir dir;
    const QString path = dir.filePath("node");
    const QByteArray native = QFile::encodeName(path);
    // A copy of the null device, as a save by root would have replaced it.
    const int made = type == S_IFIFO ? ::mkfifo(native.constData(), 0600)
                                     : ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3));
    // Making a device node normally takes privileges that an ordinary user lacks, so those rows
    // are skipped there, while the FIFO rows can still run.
    if (made != 0)
        QSKIP(qPrintable(QStringLiteral("no node here: ") + std::strerror(errno)));
    Plotting p;
    QVERIFY(p.start());
    QVERIFY(p.sendNumbers(0, 3));
    (void)p.saveTo(button.constData(), path);
    QTRY_COMPARE_WITH_TIMEOUT(p.messages.messages.size(), 1, kWaitMs);
    QCOMPARE(p.messages.messages.at(0).text, QStringLiteral("保存失败"));
    const QString detail = p.messages.messages.at(0).informativeText;
    QVERIFY2(detail.contains(QStringLiteral("不是普通文件")), qPrintable(detail));
    // The node must still be what it was, not a regular file put in its place.
    QCOMPARE(int(typeOf(path)), type);
    // QDir::System is needed for a FIFO or a device to be listed at all. The single entry also
    // shows that the save left no temporary file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{"node"});
}

void TestPlotControls::shouldGiveTheRealReasonWhereNoFileCanBeMade_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::newRow("CSV") << QByteArray("saveCsv");
    QTest::newRow("picture") << QByteArray("saveImage");
}

void TestPlotControls::shouldGiveTheRealReasonWhereNoFileCanBeMade()
{
    QFETCH(QByteArray, button);
    // A file that exists, so the file dialog would ask whether to replace it, in a folder that
    // takes no new file.
    const QString path = QStringLiteral("/proc/version");
    QFile file(path);
    // Reading it first proves that the file exists and keeps its content for the comparison at the
    // end.
    if (!file.open(QIODevice::ReadOnly))
        QSKIP("no /proc/version here");
    const QByteArray before = file.readAll();
    Plotting p;
    QVERIFY(p.start());
    QVERIFY(p.sendNumbers(0, 3));
    (void)p.saveTo(button.constData(), path);
    QTRY_COMPARE_WITH_TIMEOUT(p.messages.messages.size(), 1, kWaitMs);
    const QString detail = p.messages.messages.at(0).informativeText;
    // The system's text for "no such file" would mislead the user, as the path was read a moment
    // ago; the message has to name the folder as the cause.
    QVERIFY2(!detail.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("所在文件夹不能新建文件")), qPrintable(detail));
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), before);
}

void TestPlotControls::shouldHideASeriesByItsLegendEntry()
{
    Plotting p;
    QVERIFY(p.start());
    // `a` runs from 0 to 19 and `b` from 1000 to 1006, so an upper end above 1000 means that `b`
    // is scaled in, and one below 25 that only `a` is.
    QVERIFY(p.sendNumbers(0, 20));
    QTRY_VERIFY_WITH_TIMEOUT(p.window()->findChild<QToolButton *>("legend2"), kWaitMs);
    QVERIFY(p.view().shownValues().end > 1000);
    auto &b = p.control<QToolButton>("legend2");
    b.click();
    QVERIFY(p.view().isSeriesHidden(1));
    // What is hidden is out of the autoscale too.
    QVERIFY(p.view().shownValues().end < 25);
    b.click();
    QVERIFY(!p.view().isSeriesHidden(1));
    QVERIFY(p.view().shownValues().end > 1000);
}

void TestPlotControls::shouldScaleToTheFixedBoundsWhenAutoscaleIsOff()
{
    Plotting p;
    QVERIFY(p.start());
    QVERIFY(p.sendNumbers(0, 20));
    const PlotSpan automatic = p.view().shownValues();
    auto &autoScale = p.control<QCheckBox>("autoScale");
    auto &yMin = p.control<QLineEdit>("yMin");
    auto &yMax = p.control<QLineEdit>("yMax");
    QVERIFY(autoScale.isChecked());
    QVERIFY(!yMin.isEnabled());
    autoScale.click();
    // The fields start at what was in view, so nothing moves.
    QVERIFY(yMin.isEnabled());
    QCOMPARE(yMin.text().toDouble(), automatic.start);
    QCOMPARE(p.view().shownValues().end, yMax.text().toDouble());

    // setText() does not emit editingFinished(), so the test emits it by hand. One signal, from
    // either field, applies both bounds.
    yMin.setText("-5");
    yMax.setText("5");
    emit yMax.editingFinished();
    QCOMPARE(p.view().shownValues(), (PlotSpan{-5, 5}));
    // Bounds that make no span leave autoscale's.
    yMin.setText("9");
    // The bounds are now 9 and 5, the start above the end.
    emit yMin.editingFinished();
    QCOMPARE(p.view().shownValues(), automatic);
    autoScale.click();
    QVERIFY(!yMin.isEnabled());
}

void TestPlotControls::shouldZoomPanAndReturnToFollowing()
{
    Plotting p;
    QVERIFY(p.start());
    // Fewer samples than the window holds, so the followed view starts at 0 and has the full width
    // of the window.
    QVERIFY(p.sendNumbers(0, 400));
    PlotView &view = p.view();
    const PlotSpan followed = view.shownSpan();
    const QPointF at(view.rect().center());
    // An angle delta of 240 is two notches of a common wheel. Each scales the width by 0.8, and
    // 0.8 * 0.8 is the 0.64 checked below: a width of 1,000 becomes 640.
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    QVERIFY(!view.isFollowing());
    const PlotSpan zoomed = view.shownSpan();
    QVERIFY(std::abs(zoomed.width() - followed.width() * 0.64) < 1e-6);
    // Zooming at the centre pulls in both ends.
    QVERIFY(zoomed.start > followed.start && zoomed.end < followed.end);

    QTest::mousePress(&view, Qt::LeftButton, {}, at.toPoint());
    // Dragging to the right brings earlier samples into view, so the start falls while the width
    // stays.
    QTest::mouseMove(&view, at.toPoint() + QPoint(40, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at.toPoint() + QPoint(40, 0));
    const PlotSpan panned = view.shownSpan();
    QVERIFY(panned.start < zoomed.start);
    QVERIFY(std::abs(panned.width() - zoomed.width()) < 1e-6);
    // New samples leave a view the user moved where it is.
    QVERIFY(p.sendNumbers(400, 10));
    QCOMPARE(view.shownSpan(), panned);

    // A double click undoes both zoom and pan. With 410 samples the window is still not full, so
    // the span starts at 0 again.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, at.toPoint());
    QVERIFY(view.isFollowing());
    QCOMPARE(view.shownSpan(), (PlotSpan{0, double(PlotView::kDefaultWindowSamples)}));
}

void TestPlotControls::shouldFollowTheLastSamplesByIndexOrTime()
{
    Plotting p;
    QVERIFY(p.start());
    auto &windowSamples = p.control<QSpinBox>("windowSamples");
    QCOMPARE(windowSamples.value(), 1000);
    QCOMPARE(windowSamples.maximum(), 1'000'000);
    windowSamples.setValue(50);
    QVERIFY(p.sendNumbers(0, 120));
    // 120 samples less a window of 50 leaves a start of 70.
    QCOMPARE(p.view().shownSpan(), (PlotSpan{70, 120}));

    p.control<QCheckBox>("timeAxis").click();
    QVERIFY(p.view().timeAxis());
    const PlotSpan byTime = p.view().shownSpan();
    // The window is still counted in samples: on the time axis it starts at the time of sample 70,
    // the first of the last 50.
    QCOMPARE(byTime.start, p.samples().times().at(70));
    QVERIFY(byTime.end > p.samples().times().at(119));
    QVERIFY(p.sendNumbers(120, 10));
    // 130 samples now, so the start moves on to sample 80.
    QCOMPARE(p.view().shownSpan().start, p.samples().times().at(80));
}

void TestPlotControls::shouldSayItNeedsTextDisplayInHexMode()
{
    Plotting p;
    QVERIFY(p.start());
    QVERIFY(p.sendNumbers(0, 3));
    // option1 shows received data in hex, option2 as text.
    p.form().option1()->click();
    QVERIFY2(p.status().contains(QStringLiteral("字符格式显示")), qPrintable(p.status()));
    QVERIFY(p.pty.write("4,5\r\n"));
    // The CR LF of the line in hex. Waiting for it proves that the data has been received before
    // the row count is checked.
    QTRY_VERIFY_WITH_TIMEOUT(p.form().text1()->text().endsWith("0D 0A "), kWaitMs);
    QCOMPARE(p.samples().rowCount(), 3);

    p.form().option2()->click();
    QVERIFY(!p.status().contains(QStringLiteral("字符格式显示")));
    // Waits for exactly 3 + 2 rows, so the line received in hex mode must not turn up later
    // either.
    QVERIFY(p.sendNumbers(3, 2));
    // Opened in hex mode, the window says so at once.
    p.form().option1()->click();
    p.window()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!p.window(), kWaitMs);
    QVERIFY(p.openFromMenu());
    QVERIFY(p.status().contains(QStringLiteral("字符格式显示")));
}

QTEST_MAIN(TestPlotControls)
#include "tst_plotcontrols.moc"
