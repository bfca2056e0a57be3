/*
 * Drives a PlotViewport over a PlotSamples object and checks what span of x, what range of values
 * and which ticks it gives. The viewport looks at the samples it was built on, so rows added later
 * show up without another call while it follows. Zooming or panning ends the following, a pause
 * holds it at the rows present, and follow() takes it back to the newest. Spans are in row
 * numbers, or in milliseconds once the time axis is set.
 */
#include "core/plot/plotviewport.h"

#include <QTest>

#include <cmath>

using namespace ostrel;

// What part of the samples the plot shows: following, paused, zoomed and panned, and the ticks
// its axes are labelled with.
class TestPlotViewport : public QObject
{
    Q_OBJECT

private slots:
    void shouldFollowTheNewestSamplesByIndexOrTime();
    void shouldStartAtTheFirstSampleWhileTheWindowFills();
    void shouldHoldTheViewWhilePausedAndFollowAfter();
    void shouldZoomAboutThePointUnderTheWheel();
    void shouldPanByAShareOfTheSpan();
    void shouldKeepASpanBetweenTheNarrowestAndTheWidest_data();
    void shouldKeepASpanBetweenTheNarrowestAndTheWidest();
    void shouldScaleToTheShownSeries();
    void shouldTickAtRoundSteps_data();
    void shouldTickAtRoundSteps();
    void shouldLabelTicksInTheAxisUnit();
};

namespace {

// Rows of two series, 0, 1, 2… and 1000 + the same, 20 ms apart from 10 ms on.
void addRows(PlotSamples &samples, int first, int count)
{
    // A failed QVERIFY returns from this helper alone; the test that called it runs on.
    for (int i = first; i < first + count; ++i) {
        const QList<PlotField> fields{{QString(), double(i)}, {QString(), 1000.0 + i}};
        QVERIFY(samples.addRow(fields, 10.0 + 20.0 * i));
    }
}

} // namespace

void TestPlotViewport::shouldFollowTheNewestSamplesByIndexOrTime()
{
    PlotSamples samples;
    PlotViewport viewport(samples);
    QVERIFY(viewport.isFollowing());
    viewport.setWindowSamples(50);
    addRows(samples, 0, 120);
    QCOMPARE(viewport.shownSpan(), (PlotSpan{70, 120}));
    QCOMPARE(viewport.rowAt(70), 70);
    QCOMPARE(viewport.xOfRow(70), 70.0);

    QVERIFY(viewport.setTimeAxis(true));
    QVERIFY(!viewport.setTimeAxis(true));
    const PlotSpan byTime = viewport.shownSpan();
    // Row 70 came at 10 + 20 * 70 = 1410 ms. The end lies past the newest time, so the last sample
    // is inside the span.
    QCOMPARE(byTime.start, samples.times().at(70));
    QVERIFY(byTime.end > samples.times().at(119));
    QCOMPARE(viewport.rowAt(samples.times().at(70)), 70);
    QCOMPARE(viewport.xOfRow(70), samples.times().at(70));
    addRows(samples, 120, 10);
    QCOMPARE(viewport.shownSpan().start, samples.times().at(80));
}

void TestPlotViewport::shouldStartAtTheFirstSampleWhileTheWindowFills()
{
    PlotSamples samples;
    PlotViewport viewport(samples);
    viewport.setWindowSamples(100);
    QCOMPARE(viewport.shownSpan(), (PlotSpan{0, 100}));
    addRows(samples, 0, 30);
    // With 30 rows in a window of 100 the span would be -70 to 30 if it were counted back from the
    // newest; it stays at 0 until the window is full.
    QCOMPARE(viewport.shownSpan(), (PlotSpan{0, 100}));
    for (const PlotTick &tick : viewport.spanTicks(viewport.shownSpan()))
        QVERIFY2(tick.value >= 0 && !tick.label.startsWith(u'-'), qPrintable(tick.label));
    // Once full, it moves on with the newest.
    addRows(samples, 30, 100);
    QCOMPARE(viewport.shownSpan(), (PlotSpan{30, 130}));
}

void TestPlotViewport::shouldHoldTheViewWhilePausedAndFollowAfter()
{
    PlotSamples samples;
    PlotViewport viewport(samples);
    viewport.setWindowSamples(50);
    addRows(samples, 0, 100);
    QVERIFY(viewport.setPaused(true));
    QVERIFY(!viewport.setPaused(true));
    const PlotSpan span = viewport.shownSpan();
    const PlotSpan values = viewport.shownValues();
    addRows(samples, 100, 30);
    QCOMPARE(viewport.shownSpan(), span);
    QCOMPARE(viewport.shownValues(), values);
    // What came after the pause is out of reach, wherever the view looks.
    QCOMPARE(viewport.rowLimit(), 100);
    QCOMPARE(viewport.rowAt(1e9), 100);

    // Following while paused jumps to the newest once and holds there.
    viewport.follow();
    // The hold moves to the 130 rows there are now, so the five added next do not shift it; the
    // end of the pause does.
    QCOMPARE(viewport.shownSpan(), (PlotSpan{80, 130}));
    addRows(samples, 130, 5);
    QCOMPARE(viewport.shownSpan(), (PlotSpan{80, 130}));
    QVERIFY(viewport.setPaused(false));
    QCOMPARE(viewport.shownSpan(), (PlotSpan{85, 135}));
    QCOMPARE(viewport.rowLimit(), 135);
}

void TestPlotViewport::shouldZoomAboutThePointUnderTheWheel()
{
    PlotSamples samples;
    PlotViewport viewport(samples);
    viewport.setWindowSamples(100);
    addRows(samples, 0, 400);
    // Two steps shrink 100 to 64, a factor of 0.8 each. The point under the wheel is 300 + 0.25 *
    // 100 = 325, so the new span is 309 to 373, and two steps back restore 300 to 400.
    viewport.zoom(0.25, 2);
    QVERIFY(!viewport.isFollowing());
    const PlotSpan zoomed = viewport.shownSpan();
    QVERIFY(std::abs(zoomed.width() - 64) < 1e-9);
    // The point a quarter of the way across stays where it was.
    QVERIFY(std::abs(zoomed.start + zoomed.width() / 4 - 325) < 1e-9);
    viewport.zoom(0.25, -2);
    QVERIFY(std::abs(viewport.shownSpan().start - 300) < 1e-9);
    QVERIFY(std::abs(viewport.shownSpan().end - 400) < 1e-9);
    viewport.follow();
    QVERIFY(viewport.isFollowing());
    QCOMPARE(viewport.shownSpan(), (PlotSpan{300, 400}));
}

void TestPlotViewport::shouldPanByAShareOfTheSpan()
{
    PlotSamples samples;
    PlotViewport viewport(samples);
    viewport.pan({100, 200}, 0.25);
    QCOMPARE(viewport.shownSpan(), (PlotSpan{75, 175}));
    QVERIFY(!viewport.isFollowing());
    // The shift is taken from the span passed in, not from the one shown: 0.5 of 100 added to 100
    // gives 150. A positive share goes towards earlier samples.
    viewport.pan({100, 200}, -0.5);
    QCOMPARE(viewport.shownSpan(), (PlotSpan{150, 250}));
}

void TestPlotViewport::shouldKeepASpanBetweenTheNarrowestAndTheWidest_data()
{
    QTest::addColumn<bool>("byTime");
    QTest::addColumn<PlotSpan>("asked");
    QTest::addColumn<PlotSpan>("shown");
    // Widened to four about the middle: 10.5 less and plus 2.
    QTest::newRow("narrower than four samples") << false << PlotSpan{10, 11} << PlotSpan{8.5, 12.5};
    QTest::newRow("narrower than 5 ms") << true << PlotSpan{10, 11} << PlotSpan{8, 13};
    QTest::newRow("wider than whole samples stay whole")
        << false << PlotSpan{-1e15, 1e15} << PlotSpan{-5e11, 5e11};
    QTest::newRow("in between") << false << PlotSpan{3, 300} << PlotSpan{3, 300};
}

void TestPlotViewport::shouldKeepASpanBetweenTheNarrowestAndTheWidest()
{
    QFETCH(bool, byTime);
    QFETCH(PlotSpan, asked);
    QFETCH(PlotSpan, shown);
    PlotSamples samples;
    PlotViewport viewport(samples);
    // The axis comes first, since the narrowest span depends on it: four samples, or 5 ms.
    viewport.setTimeAxis(byTime);
    viewport.moveTo(asked);
    const PlotSpan span = viewport.shownSpan();
    QVERIFY(std::isfinite(span.start) && std::isfinite(span.end));
    QCOMPARE(span, shown);
}

void TestPlotViewport::shouldScaleToTheShownSeries()
{
    PlotSamples samples;
    PlotViewport viewport(samples);
    QCOMPARE(viewport.shownValues(), (PlotSpan{0, 1}));
    viewport.setWindowSamples(10);
    addRows(samples, 0, 20);
    // Series 1 holds 10…19 in view, series 2 1010…1019, and a margin of 5 % around both.
    PlotSpan values = viewport.shownValues();
    QVERIFY(values.start < 10);
    QVERIFY(values.end > 1019);
    viewport.setSeriesHidden(1, true);
    QVERIFY(viewport.isSeriesHidden(1));
    values = viewport.shownValues();
    // With series 2 hidden the values are 10 to 19, so the margin is 5 % of 9, or 0.45, on each
    // side.
    QVERIFY(std::abs(values.start - (10 - 0.45)) < 1e-9);
    QVERIFY(std::abs(values.end - (19 + 0.45)) < 1e-9);
    viewport.setAutoScale(false);
    viewport.setFixedRange(-5, 5);
    QCOMPARE(viewport.shownValues(), (PlotSpan{-5, 5}));
    // Bounds that make no span leave autoscale's.
    viewport.setFixedRange(5, 5);
    // Autoscale is still off here, yet the fixed range is passed over because its width is 0.
    QCOMPARE(viewport.shownValues(), values);
}

// The steps are 1, 2 or 5 times a power of ten, and each width here is five to six steps. For 55 a
// step of 5 would make eleven, so it goes up to 10.
void TestPlotViewport::shouldTickAtRoundSteps_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("step");
    QTest::newRow("a step of one") << 6.0 << 1.0;
    QTest::newRow("a step of two") << 10.0 << 2.0;
    QTest::newRow("a step of five") << 25.0 << 5.0;
    QTest::newRow("up to the next power of ten") << 55.0 << 10.0;
    QTest::newRow("large") << 3e6 << 5e5;
    QTest::newRow("small") << 0.0012 << 0.0002;
}

void TestPlotViewport::shouldTickAtRoundSteps()
{
    QFETCH(double, width);
    QFETCH(double, step);
    QVERIFY(std::abs(plotTickStep(width, PlotViewport::kTargetTicks) - step) < step * 1e-9);
}

// Ticks are multiples of the step inside the span: -0.25 to 0.35 starts at -0.2 and ends at 0.3.
// In the last check doubles near 1e15 lie 0.125 apart, so a loop that adds a much smaller step to
// the value would never move on.
void TestPlotViewport::shouldLabelTicksInTheAxisUnit()
{
    const std::vector<PlotTick> values = valueTicks({-0.25, 0.35});
    QStringList labels;
    for (const PlotTick &tick : values)
        labels.append(tick.label);
    // A zero reached by steps of a tenth reads as 0, not as a remainder.
    QCOMPARE(labels, (QStringList{"-0.2", "-0.1", "0", "0.1", "0.2", "0.3"}));

    PlotSamples samples;
    PlotViewport viewport(samples);
    labels.clear();
    for (const PlotTick &tick : viewport.spanTicks({0, 1000}))
        labels.append(tick.label);
    QCOMPARE(labels, (QStringList{"0", "200", "400", "600", "800", "1000"}));
    viewport.setTimeAxis(true);
    const std::vector<PlotTick> seconds = viewport.spanTicks({500, 3100});
    // Tick values stay in milliseconds; only the label is turned into seconds.
    QCOMPARE(seconds.front().value, 500.0);
    QCOMPARE(seconds.front().label, QStringLiteral("0.5 s"));
    QCOMPARE(seconds.back().label, QStringLiteral("3 s"));
    // Counted, not summed: a span below a step's precision still ends.
    QVERIFY(valueTicks({1e15, 1e15 + 0.25}).size() <= 50);
}

QTEST_GUILESS_MAIN(TestPlotViewport)
#include "tst_plotviewport.moc"
