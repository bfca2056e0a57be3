/*
 * Drives a PlotWindow by itself: text goes in through addText with a time in milliseconds, and the
 * outcome is read back from the PlotView's spans, tick labels and grabbed pixels, from child
 * widgets found by object name, or from the CSV file a save leaves behind. The saves are checked
 * both with the window alive and with it closed half-way. Placement is checked twice, as plain
 * arithmetic on made-up screens and on the real screen of the run. The tests share no window, but
 * the application font is common to them all, so the test that enlarges it has to put it back.
 */
#include "core/plot/plotsamples.h"
#include "widgets/plot/plotview.h"
#include "widgets/plot/plotwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

using namespace ostrel;

// The plot window on its own, with values and views at the edges of what a scale can show.
class TestPlotWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a test's rows by name, the slot's own name plus _data, and runs the slot once
    // per row. Rename the two together.
    void shouldDrawValuesAtTheEdgesOfTheScale_data();
    void shouldDrawValuesAtTheEdgesOfTheScale();
    void shouldStopZoomingOutAtAFiniteSpan();
    void shouldSaveAMillionRowsWhileTheWindowGoesOn();
    void shouldFinishASaveAfterTheWindowCloses();
    void shouldPlaceItselfWhollyInsideTheFreeArea_data();
    void shouldPlaceItselfWhollyInsideTheFreeArea();
    // These also run at the scales of a high-DPI screen (see the CMake file).
    void shouldOpenWhollyInsideTheScreen();
    void shouldShowEightCharactersInTheRangeFields_data();
    void shouldShowEightCharactersInTheRangeFields();
    void shouldDrawEveryTickLabelWhole_data();
    void shouldDrawEveryTickLabelWhole();
    void shouldJoinSamplesThatComeInGroupsByTime();
};

// Each row is a case where a range taken straight from the data is hard to draw: 1e300 and -1e300
// lie 2e300 apart, which still fits a double though its square would not; three equal values, or a
// single one, give a range of zero width.
void TestPlotWindow::shouldDrawValuesAtTheEdgesOfTheScale_data()
{
    QTest::addColumn<QString>("lines");
    QTest::newRow("largest of both signs") << "1e300\n-1e300\n1e300\n";
    // Doubles near 1e15 are 0.125 apart, so the second value is stored as 1e15 + 0.25, two steps
    // above the first. Tick steps finer than that can't move a value at all.
    QTest::newRow("steps below a large value's precision") << "1e15\n1.0000000000000002e15\n";
    QTest::newRow("one value throughout") << "5\n5\n5\n";
    QTest::newRow("a single sample") << "7\n";
    // Only the first line has a second field, so the second series holds one point and has nothing
    // to be joined to.
    QTest::newRow("a series with a single value among others") << "1,2\n3\n4\n";
}

// Checks the value range first, since a zero or infinite width would spoil every position computed
// from it, then compares the picture with and without the first series.
void TestPlotWindow::shouldDrawValuesAtTheEdgesOfTheScale()
{
    QFETCH(QString, lines);
    PlotWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.addText(lines, 1);
    PlotView &view = *window.view();
    const PlotSpan values = view.shownValues();
    QVERIFY2(std::isfinite(values.start) && std::isfinite(values.end), qPrintable(lines));
    QVERIFY(values.width() > 0);
    const QImage before = view.grab().toImage();
    QVERIFY(!before.isNull());
    // Something besides the background and the grid was drawn.
    window.view()->setSeriesHidden(0, true);
    QVERIFY(view.grab().toImage() != before);
}

// Zoom steps multiply, so without a limit they run out of range: at a factor of 1.5 a notch, 2000
// notches would make about 1e352, past the largest double.
void TestPlotWindow::shouldStopZoomingOutAtAFiniteSpan()
{
    PlotWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.addText(u"1\n2\n3\n", 1);
    PlotView &view = *window.view();
    const QPointF at(view.rect().center());
    for (int i = 0; i < 2000; ++i) {
        // An angle delta of 120 is one notch of an ordinary wheel; here negative zooms out and
        // positive zooms in. sendEvent delivers at once, so no event loop has to run between the
        // notches.
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    }
    const PlotSpan span = view.shownSpan();
    QVERIFY(std::isfinite(span.start) && std::isfinite(span.end));
    // Three samples are loaded, so this also shows that the limit is not simply the extent of the
    // data.
    QVERIFY(span.width() > 1e6);
    QVERIFY(!view.grab().toImage().isNull());
    // Zooming in starts from the outer limit, so the view must find its way back from there and
    // then stop before the span falls below 1.
    for (int i = 0; i < 2000; ++i) {
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    }
    QVERIFY(view.shownSpan().width() >= 1);
    QVERIFY(!view.grab().toImage().isNull());
}

// Saves a file large enough for the writing to overlap with the window's other work, and checks
// that it holds the rows as they stood when saveCsv was called.
void TestPlotWindow::shouldSaveAMillionRowsWhileTheWindowGoesOn()
{
    constexpr int kRows = 1'000'000;
    PlotWindow window;
    QString lines;
    for (int i = 0; i < kRows; ++i)
        lines += QString::number(i) + u',' + QString::number(i % 97) + u'\n';
    window.addText(lines, 1);
    QCOMPARE(window.samples().rowCount(), kRows);
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.csv");
    // Answers the question for a path directly, so no file dialog has to be operated.
    window.setSavePathChooser([&](const QString &, const QString &) { return path; });
    // Has to exist before saveCsv, as a spy records only what is emitted after it connects.
    QSignalSpy saved(&window, &PlotWindow::saveFinished);
    QVERIFY(saved.isValid());
    // The window's thread goes on with its events while the file is written.
    int ticksWhileSaving = 0;
    QTimer ticker;
    ticker.setInterval(1);
    // Ticks count only while a save is under way; those before or after it would prove nothing
    // about the window staying responsive.
    connect(&ticker, &QTimer::timeout, &window, [&] {
        if (window.isSaving())
            ++ticksWhileSaving;
    });
    ticker.start();
    window.saveCsv();
    QVERIFY(window.isSaving());
    // Collecting goes on too, and what comes now is not in the file.
    window.addText(u"-1,-1\n", 2);
    // This wait runs the event loop that the ticker needs. It reports only a signal that comes
    // while it waits, so nothing that runs the event loop belongs between saveCsv and here.
    QVERIFY(saved.wait(300000));
    QCOMPARE(saved.at(0).at(0).toBool(), true);
    QVERIFY2(ticksWhileSaving > 0, "the window's thread did nothing while the file was written");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    qsizetype rows = 0;
    QByteArray last;
    while (!file.atEnd()) {
        last = file.readLine();
        ++rows;
    }
    // One header line and the million rows. The late "-1,-1" would make one more.
    QCOMPARE(rows, qsizetype(kRows) + 1);
    // The third field is the first value of the line, 999999 in the last row. It isn't the last
    // field, so the line break doesn't cling to it; the late row would give -1.
    QCOMPARE(last.split(',').at(2), QByteArray("999999"));
}

// Closes the window in the middle of a save. The file is read as soon as its name exists, so the
// test passes reliably only if the file appears under that name when it is already complete.
void TestPlotWindow::shouldFinishASaveAfterTheWindowCloses()
{
    constexpr int kRows = 200'000;
    auto *window = new PlotWindow; // deletes itself on close
    QString lines;
    for (int i = 0; i < kRows; ++i)
        lines += QString::number(i) + u'\n';
    window->addText(lines, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.csv");
    window->setSavePathChooser([&](const QString &, const QString &) { return path; });
    window->show();
    window->saveCsv();
    QVERIFY(window->isSaving());
    // Turns null when the window is deleted, which is the one way to ask about the window after
    // close() without touching freed memory.
    const QPointer<PlotWindow> alive(window);
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
    // The user asked for the file: it is written whole, also when the window goes first.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 60000);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count('\n'), qsizetype(kRows) + 1);
}

void TestPlotWindow::shouldPlaceItselfWhollyInsideTheFreeArea_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("least");
    // A 1920×1080 screen with a taskbar, as Qt sees it at 100 %, 150 % and 200 %; a second
    // screen left of the first; a small one.
    QTest::newRow("100 %") << QRect(0, 0, 1920, 1040) << QSize(600, 300);
    // 1920 / 1.5 is 1280, and 1040 / 1.5 is 693.3, cut to 693.
    QTest::newRow("150 %") << QRect(0, 0, 1280, 693) << QSize(600, 300);
    QTest::newRow("200 %") << QRect(0, 0, 960, 520) << QSize(600, 300);
    // The origin is neither zero nor positive in x, so a placement that forgets to add the area's
    // own corner lands outside it.
    QTest::newRow("a screen left of the first") << QRect(-1280, 24, 1280, 1000) << QSize(600, 300);
    // 80 % of this area is 512x240, below the least in both directions, so 600x280 must be kept;
    // it still fits in 640x300.
    QTest::newRow("smaller than the least, which wins") << QRect(0, 0, 640, 300) << QSize(600, 280);
}

// Asks for 900x520 in each area. At 200 %, for example, 80 % of 960x520 caps the result at
// 768x416, while the least keeps it from going under 600x300.
void TestPlotWindow::shouldPlaceItselfWhollyInsideTheFreeArea()
{
    QFETCH(QRect, available);
    QFETCH(QSize, least);
    const QRect placed = PlotWindow::placement(available, QSize(900, 520), least);
    QVERIFY2(available.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(placed.x())
                                                        .arg(placed.y())
                                                        .arg(placed.width())
                                                        .arg(placed.height())));
    QVERIFY(placed.width() >= least.width() && placed.height() >= least.height());
    // At most 80 % where the least allows; centred, so a frame round it stays on screen too.
    QVERIFY(placed.width() <= std::max(available.width() * 8 / 10, least.width()));
    QVERIFY(placed.height() <= std::max(available.height() * 8 / 10, least.height()));
    // QRect::center() works in whole pixels, so an odd difference in size can put the two centres
    // one pixel apart.
    QVERIFY(std::abs(placed.center().x() - available.center().x()) <= 1);
    QVERIFY(std::abs(placed.center().y() - available.center().y()) <= 1);
    QVERIFY(placed.width() <= 900 && placed.height() <= std::max(520, least.height()));
}

// The same rules on the screen the test runs on, with the real layout. No least size is excused
// here: 80 % of the screen has to hold everything the window contains.
void TestPlotWindow::shouldOpenWhollyInsideTheScreen()
{
    PlotWindow window;
    const QRect available = window.screen()->availableGeometry();
    window.placeWithin(available);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.addText(u"sine=1,ramp=2,noise=3\n", 1);
    // Three named series fill the legend, and waiting for the third entry makes sure the size
    // hints below include it.
    QTRY_VERIFY(window.findChild<QWidget *>("legend3"));
    const QString where = QStringLiteral("%1,%2 %3x%4 in %5x%6 at %7")
                              .arg(window.x())
                              .arg(window.y())
                              .arg(window.width())
                              .arg(window.height())
                              .arg(available.width())
                              .arg(available.height())
                              .arg(window.devicePixelRatio());
    QVERIFY2(available.contains(window.geometry()), qPrintable(where));
    QVERIFY2(window.width() <= available.width() * 8 / 10, qPrintable(where));
    QVERIFY2(window.height() <= available.height() * 8 / 10, qPrintable(where));
    // Everything the window holds fits in that.
    QVERIFY2(window.minimumSizeHint().width() <= window.width(), qPrintable(where));
    QVERIFY2(window.minimumSizeHint().height() <= window.height(), qPrintable(where));
}

void TestPlotWindow::shouldShowEightCharactersInTheRangeFields_data()
{
    QTest::addColumn<double>("fontScale");
    QTest::newRow("the font as it is") << 1.0;
    QTest::newRow("a font half as large again") << 1.5;
    QTest::newRow("a font twice as large") << 2.0;
}

// Widgets take their font from the application, so the larger one is set before the window is
// built. The window lives in an inner block and is gone before the font is put back.
void TestPlotWindow::shouldShowEightCharactersInTheRangeFields()
{
    QFETCH(double, fontScale);
    const QFont original = QApplication::font();
    QFont larger = original;
    // A font sized in points reports a pixel size of -1, so the scale is applied to whichever unit
    // the font really uses.
    if (original.pixelSize() > 0)
        larger.setPixelSize(int(original.pixelSize() * fontScale));
    else
        larger.setPointSizeF(original.pointSizeF() * fontScale);
    QApplication::setFont(larger);
    // A failed QVERIFY returns from the function at once; the guard restores the font on that path
    // too.
    const auto restore = qScopeGuard([&original] { QApplication::setFont(original); });
    {
        PlotWindow window;
        window.placeWithin(window.screen()->availableGeometry());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.findChild<QCheckBox *>("autoScale")->click();
        for (const char *name : {"yMin", "yMax"}) {
            QLineEdit &edit = *window.findChild<QLineEdit *>(name);
            const QString text = QStringLiteral("-1234.56"); // 8 characters
            edit.setText(text);
            edit.setCursorPosition(int(text.size()));
            (void)edit.grab(); // a paint is where a line edit scrolls to its cursor
            // Scrolled to show its end, a field too narrow would have moved the start out.
            const int start = edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x()
                              - edit.fontMetrics().horizontalAdvance(text);
            // With the cursor after the last character, its x less the text's width is where the
            // text begins. For a text 56 px wide, a cursor at 60 gives 4 and passes; a narrow
            // field that scrolled its cursor to 38 gives -18 and fails.
            QVERIFY2(start >= 0,
                     qPrintable(QStringLiteral("%1: %2 px").arg(name).arg(edit.width())));
        }
    }
}

void TestPlotWindow::shouldDrawEveryTickLabelWhole_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("windowSamples");
    // Each with a tick at the newest sample, at the right edge.
    QTest::newRow("1600 of 800 to 1600") << 1600 << 800;
    // 400 samples don't fill a window of 1000, so the right edge stands at 1000, ahead of the
    // data.
    QTest::newRow("1000 while the window fills") << 400 << 1000;
    QTest::newRow("250000 of 50000 to 250000") << 250'000 << 200'000;
}

// A label centred on a tick at the very edge would lose half its text, so each row puts a tick
// there and every label's rectangle must lie inside the view.
void TestPlotWindow::shouldDrawEveryTickLabelWhole()
{
    QFETCH(int, rows);
    QFETCH(int, windowSamples);
    PlotWindow window;
    window.placeWithin(window.screen()->availableGeometry());
    window.findChild<QSpinBox *>("windowSamples")->setValue(windowSamples);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString lines;
    for (int i = 0; i < rows; ++i)
        lines += QString::number(i % 100) + u'\n';
    window.addText(lines, 1);
    PlotView &view = *window.view();
    const QList<QRect> labels = view.xLabelRects();
    // Keeps the loop below from passing on an empty list.
    QVERIFY(labels.size() >= 2);
    for (const QRect &label : labels)
        QVERIFY2(view.rect().contains(label), qPrintable(QStringLiteral("%1..%2 of %3")
                                                             .arg(label.left())
                                                             .arg(label.right())
                                                             .arg(view.width())));
    const std::vector<PlotTick> ticks = view.viewport().spanTicks(view.shownSpan());
    // Confirms that the case is the intended one: the last tick sits exactly on the right end of
    // the span.
    QCOMPARE(ticks.back().value, view.shownSpan().end);
    const QFontMetrics metrics(view.font());
    // A rectangle inside the view means a whole label only if the rectangle is as wide as its
    // text.
    QVERIFY(labels.back().width() >= metrics.horizontalAdvance(ticks.back().label));
    // Samples are counted upwards from the start, so a minus sign would mean the axis reaches back
    // before the first one.
    for (const PlotTick &tick : ticks)
        QVERIFY2(!tick.label.startsWith(u'-'), qPrintable(tick.label));
}

// Looks for the curve column by column in the grabbed picture, with samples that share one time
// per group.
void TestPlotWindow::shouldJoinSamplesThatComeInGroupsByTime()
{
    PlotWindow window;
    window.placeWithin(window.screen()->availableGeometry());
    window.findChild<QCheckBox *>("timeAxis")->click();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A line every 20 ms, read eight at a time with one time for all: about one or two samples
    // a pixel column on average, in groups several columns apart.
    constexpr int kGroup = 8;
    for (int i = 0; i < 1000; i += kGroup) {
        QString lines;
        for (int j = i; j < i + kGroup; ++j)
            lines += QString::number(j % 200) + u'\n';
        // The groups come at 0, 160, 320 ms and so on, up to 19840 ms for the last of the 125.
        window.addText(lines, 20.0 * i);
    }
    PlotView &view = *window.view();
    // Without an alpha channel, a pixel of the curve can be compared directly with the opaque
    // series colour.
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor color = PlotView::seriesColor(0);
    const qreal ratio = image.devicePixelRatio();
    // A line joins the groups, so no two neighbouring columns of the plot lack the curve; a
    // stroke per column would leave the columns between the groups empty, and the curve would
    // step from group to group.
    bool lastDrawn = true;
    // The grab is in device pixels, so the side margins left out are scaled: at a ratio of 2 the
    // search starts at column 140 and ends 32 short of the right edge.
    for (int x = int(70 * ratio); x < image.width() - int(16 * ratio); ++x) {
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            drawn = image.pixelColor(x, y) == color;
        // One empty column is allowed, as the colour must match exactly and a blended pixel
        // doesn't count. Drawn, empty, drawn passes; two empty ones in a row fail.
        QVERIFY2(
            drawn || lastDrawn,
            qPrintable(
                QStringLiteral("columns %1 and %2 of %3").arg(x - 1).arg(x).arg(image.width())));
        lastDrawn = drawn;
    }
}

// The test class is declared in this source file, so the moc output with its meta-object has to be
// included here as well.
QTEST_MAIN(TestPlotWindow)
#include "tst_plotwindow.moc"
