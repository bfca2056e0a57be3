#include "core/plot/plotsamples.h"
#include "widgets/plot/plotview.h"
#include "widgets/plot/plotwindow.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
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
    void shouldDrawValuesAtTheEdgesOfTheScale_data();
    void shouldDrawValuesAtTheEdgesOfTheScale();
    void shouldStopZoomingOutAtAFiniteSpan();
    void shouldSaveAMillionRowsWhileTheWindowGoesOn();
};

void TestPlotWindow::shouldDrawValuesAtTheEdgesOfTheScale_data()
{
    QTest::addColumn<QString>("lines");
    QTest::newRow("largest of both signs") << "1e300\n-1e300\n1e300\n";
    QTest::newRow("steps below a large value's precision") << "1e15\n1.0000000000000002e15\n";
    QTest::newRow("one value throughout") << "5\n5\n5\n";
    QTest::newRow("a single sample") << "7\n";
    QTest::newRow("a series with a single value among others") << "1,2\n3\n4\n";
}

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

void TestPlotWindow::shouldStopZoomingOutAtAFiniteSpan()
{
    PlotWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.addText(u"1\n2\n3\n", 1);
    PlotView &view = *window.view();
    const QPointF at(view.rect().center());
    for (int i = 0; i < 2000; ++i) {
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    }
    const PlotSpan span = view.shownSpan();
    QVERIFY(std::isfinite(span.start) && std::isfinite(span.end));
    QVERIFY(span.width() > 1e6);
    QVERIFY(!view.grab().toImage().isNull());
    for (int i = 0; i < 2000; ++i) {
        QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
    }
    QVERIFY(view.shownSpan().width() >= 1);
    QVERIFY(!view.grab().toImage().isNull());
}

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
    window.setSavePathChooser([&](const QString &, const QString &) { return path; });
    QSignalSpy saved(&window, &PlotWindow::saveFinished);
    QVERIFY(saved.isValid());
    // The window's thread goes on with its events while the file is written.
    int ticksWhileSaving = 0;
    QTimer ticker;
    ticker.setInterval(1);
    connect(&ticker, &QTimer::timeout, &window, [&] {
        if (window.isSaving())
            ++ticksWhileSaving;
    });
    ticker.start();
    window.saveCsv();
    QVERIFY(window.isSaving());
    // Collecting goes on too, and what comes now is not in the file.
    window.addText(u"-1,-1\n", 2);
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
    QCOMPARE(rows, qsizetype(kRows) + 1);
    QCOMPARE(last.split(',').at(2), QByteArray("999999"));
}

QTEST_MAIN(TestPlotWindow)
#include "tst_plotwindow.moc"
