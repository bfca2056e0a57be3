#include "core/plot/plotsamples.h"
#include "widgets/plot/plotview.h"
#include "widgets/plot/plotwindow.h"

#include <QApplication>
#include <QImage>
#include <QTest>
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

QTEST_MAIN(TestPlotWindow)
#include "tst_plotwindow.moc"
