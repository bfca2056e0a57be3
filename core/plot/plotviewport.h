#pragma once

#include "core/plot/plotsamples.h"

#include <QString>

#include <vector>

namespace ostrel {

// A span of the X axis: sample indices counted since the start, or milliseconds since the plot
// opened.
struct PlotSpan
{
    double start = 0;
    double end = 0;

    double width() const { return end - start; }
    bool operator==(const PlotSpan &other) const
    {
        return start == other.start && end == other.end;
    }
};

// A grid line of an axis and what it is labelled.
struct PlotTick
{
    double value = 0;
    QString label;
};

// A round step (1, 2 or 5 times a power of ten) that cuts `width` into about `ticks` pieces.
double plotTickStep(double width, int ticks);

// The ticks of the value axis over `values`, about kTargetTicks of them.
std::vector<PlotTick> valueTicks(PlotSpan values);

// What part of the samples the plot shows, and how it got there: the last N samples followed as
// they come, or a span the user zoomed and panned to, or a pause that holds the view as it was
// while samples go on arriving. The widget draws what this says and turns the mouse into its
// moves; nothing here draws.
class PlotViewport
{
public:
    static constexpr qint64 kDefaultWindowSamples = 1000;
    static constexpr qint64 kMaxWindowSamples = 1'000'000;
    static constexpr int kTargetTicks = 6;

    explicit PlotViewport(const PlotSamples &samples)
        : m_samples(samples)
    {}

    // How many of the newest samples the view follows; follows them again.
    void setWindowSamples(qint64 samples);
    qint64 windowSamples() const { return m_windowSamples; }
    // False when the axis was that already.
    bool setTimeAxis(bool byTime);
    bool timeAxis() const { return m_timeAxis; }
    // Fixed bounds, used while autoscale is off.
    void setFixedRange(double min, double max) { m_fixedValues = {min, max}; }
    void setAutoScale(bool on) { m_autoScale = on; }
    bool autoScale() const { return m_autoScale; }
    void setSeriesHidden(int series, bool hidden);
    bool isSeriesHidden(int series) const { return (m_hidden >> series) & 1U; }

    // Paused, the view stays as it is while samples are still collected. False when it was
    // paused or going on already.
    bool setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Following shows the newest samples as they come; zooming or panning stops it.
    void follow();
    bool isFollowing() const { return m_following; }

    // Shows `span`, kept between the narrowest span that still shows a line and the widest whose
    // arithmetic keeps whole samples; stops following.
    void moveTo(PlotSpan span);
    // Zooms by wheel steps (positive in) about the point `at` of the way across the span.
    void zoom(double at, double steps);
    // `from` moved by `fraction` of its width, to the left for a positive fraction.
    void pan(PlotSpan from, double fraction);

    PlotSpan shownSpan() const;
    // The bounds of the value axis as the next paint draws them.
    PlotSpan shownValues() const;
    // The ticks of the X axis over `span`: samples, or seconds on the time axis.
    std::vector<PlotTick> spanTicks(PlotSpan span) const;

    // Paused, what came after the pause is not shown, so the view stays exactly as it was.
    qsizetype rowLimit() const;
    // The first row at or after `x`, kept within what is shown.
    qsizetype rowAt(double x) const;
    double xOfRow(qsizetype row) const;

private:
    PlotSpan followedSpan() const;
    ValueRange visibleRange(qsizetype firstRow, qsizetype lastRow) const;
    qint64 endIndex() const { return m_samples.firstIndex() + m_samples.rowCount(); }

    const PlotSamples &m_samples;
    qint64 m_windowSamples = kDefaultWindowSamples;
    bool m_timeAxis = false;
    bool m_autoScale = true;
    PlotSpan m_fixedValues{0, 1};
    quint32 m_hidden = 0;
    bool m_paused = false;
    bool m_following = true;
    PlotSpan m_span;        // while paused or not following
    qint64 m_frozenEnd = 0; // while paused: the index the samples had reached
};

} // namespace ostrel
