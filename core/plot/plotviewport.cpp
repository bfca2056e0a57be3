#include "core/plot/plotviewport.h"

#include <algorithm>
#include <cmath>

namespace ostrel {
namespace {

constexpr int kMaxTicks = 50;
// Zooming out stops where the arithmetic of a span would lose whole samples.
constexpr double kMaxSpan = 1e12;
// Zooming in stops where a view still shows a line.
constexpr double kMinSpanSamples = 4;
constexpr double kMinSpanMs = 5;
constexpr double kTimeEpsilonMs = 0.001;
// How much one wheel step zooms in.
constexpr double kZoomPerStep = 0.8;

// The ticks of `span` at a round step of `unit`s, labelled by `label`.
template <typename Label>
std::vector<PlotTick> ticksOver(PlotSpan span, double unit, const Label &label)
{
    std::vector<PlotTick> ticks;
    const double step = plotTickStep(span.width() / unit, PlotViewport::kTargetTicks) * unit;
    const double first = std::ceil(span.start / step) * step;
    // Counted, not summed: a step below the values' precision would never reach the end.
    for (int i = 0; i < kMaxTicks && first + i * step <= span.end; ++i) {
        const double value = first + i * step;
        ticks.push_back({value, label(value, step)});
    }
    return ticks;
}

} // namespace

double plotTickStep(double width, int ticks)
{
    const double raw = width / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (power * factor >= raw)
            return power * factor;
    }
    return power * 10;
}

std::vector<PlotTick> valueTicks(PlotSpan values)
{
    return ticksOver(values, 1.0, [](double y, double step) {
        // A zero reached by adding steps comes out as a tiny remainder.
        return QString::number(std::abs(y) < step / 2 ? 0.0 : y, 'g', 6);
    });
}

void PlotViewport::setWindowSamples(qint64 samples)
{
    m_windowSamples = std::clamp<qint64>(samples, 1, kMaxWindowSamples);
    follow();
}

bool PlotViewport::setTimeAxis(bool byTime)
{
    if (m_timeAxis == byTime)
        return false;
    m_timeAxis = byTime;
    // A span in one unit means nothing in the other.
    if (!m_following)
        follow();
    return true;
}

void PlotViewport::setSeriesHidden(int series, bool hidden)
{
    if (hidden)
        m_hidden |= 1U << series;
    else
        m_hidden &= ~(1U << series);
}

bool PlotViewport::setPaused(bool paused)
{
    if (paused == m_paused)
        return false;
    // Paused, the view keeps the span it had; going on, it follows the newest again.
    m_span = shownSpan();
    m_frozenEnd = endIndex();
    m_paused = paused;
    m_following = !paused || m_following;
    return true;
}

void PlotViewport::follow()
{
    m_following = true;
    // Paused, the view jumps to the newest and stays there.
    if (m_paused) {
        m_frozenEnd = endIndex();
        m_span = followedSpan();
    }
}

void PlotViewport::moveTo(PlotSpan span)
{
    const double least = m_timeAxis ? kMinSpanMs : kMinSpanSamples;
    if (!(span.width() <= kMaxSpan)) {
        const double middle = span.start / 2 + span.end / 2;
        span = {middle - kMaxSpan / 2, middle + kMaxSpan / 2};
    }
    if (span.width() < least) {
        const double middle = (span.start + span.end) / 2;
        span = {middle - least / 2, middle + least / 2};
    }
    m_span = span;
    m_following = false;
}

void PlotViewport::zoom(double at, double steps)
{
    const PlotSpan span = shownSpan();
    const double x = span.start + at * span.width();
    const double width = span.width() * std::pow(kZoomPerStep, steps);
    moveTo({x - at * width, x + (1 - at) * width});
}

void PlotViewport::pan(PlotSpan from, double fraction)
{
    const double shift = fraction * from.width();
    moveTo({from.start - shift, from.end - shift});
}

PlotSpan PlotViewport::shownSpan() const
{
    return m_following && !m_paused ? followedSpan() : m_span;
}

PlotSpan PlotViewport::followedSpan() const
{
    const qsizetype rows = m_samples.rowCount();
    if (!m_timeAxis) {
        // While the window fills, it starts at the first sample: no index before it is shown.
        const double last = double(std::max(endIndex(), m_samples.firstIndex() + m_windowSamples));
        return {last - double(m_windowSamples), last};
    }
    if (rows == 0)
        return {0, 1000};
    const qsizetype first = std::max<qsizetype>(0, rows - m_windowSamples);
    const double start = m_samples.times().at(first);
    // Just past the newest, so that it is inside the span.
    const double end = m_samples.times().at(rows - 1) + kTimeEpsilonMs;
    return {start, std::max(end, start + kMinSpanMs)};
}

qsizetype PlotViewport::rowLimit() const
{
    if (!m_paused)
        return m_samples.rowCount();
    return qsizetype(
        std::clamp<qint64>(m_frozenEnd - m_samples.firstIndex(), 0, m_samples.rowCount()));
}

qsizetype PlotViewport::rowAt(double x) const
{
    if (m_timeAxis)
        return std::min(m_samples.times().lowerBound(x), rowLimit());
    const double row = std::ceil(x) - double(m_samples.firstIndex());
    return qsizetype(std::clamp(row, 0.0, double(rowLimit())));
}

double PlotViewport::xOfRow(qsizetype row) const
{
    return m_timeAxis ? m_samples.times().at(row) : double(m_samples.firstIndex() + row);
}

ValueRange PlotViewport::visibleRange(qsizetype firstRow, qsizetype lastRow) const
{
    ValueRange range;
    for (int s = 0; s < m_samples.seriesCount(); ++s) {
        if (!isSeriesHidden(s))
            range.include(m_samples.series(s).range(firstRow, lastRow));
    }
    return range;
}

PlotSpan PlotViewport::shownValues() const
{
    if (!m_autoScale && m_fixedValues.width() > 0)
        return m_fixedValues;
    const PlotSpan xs = shownSpan();
    const ValueRange range = visibleRange(rowAt(xs.start), rowAt(xs.end));
    if (range.isEmpty())
        return {0, 1};
    const double flat = std::max(std::abs(range.max), 1.0) * 0.05;
    if (range.max - range.min <= 0)
        return {range.min - flat, range.max + flat};
    const double margin = (range.max - range.min) * 0.05;
    return {range.min - margin, range.max + margin};
}

std::vector<PlotTick> PlotViewport::spanTicks(PlotSpan span) const
{
    // The time axis is labelled in seconds, the index axis in samples.
    const double unit = m_timeAxis ? 1000.0 : 1.0;
    const bool byTime = m_timeAxis;
    return ticksOver(span, unit, [unit, byTime](double x, double) {
        return QString::number(x / unit, 'g', 8) + (byTime ? QStringLiteral(" s") : QString());
    });
}

} // namespace ostrel
