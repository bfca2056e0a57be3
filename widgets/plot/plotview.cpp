#include "widgets/plot/plotview.h"

#include "core/plot/plotsamples.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ostrel {
namespace {

constexpr int kLeftMarginPx = 64;
constexpr int kBottomMarginPx = 22;
constexpr int kOuterMarginPx = 8;
constexpr int kTargetTicks = 6;
constexpr int kMaxTicks = 50;
// Zooming out stops where the arithmetic of a span would lose whole samples.
constexpr double kMaxSpan = 1e12;
// Zooming in stops where a view still shows a line.
constexpr double kMinSpanSamples = 4;
constexpr double kMinSpanMs = 5;
constexpr double kTimeEpsilonMs = 0.001;

// A round step (1, 2 or 5 times a power of ten) that cuts `width` into about `ticks` pieces.
double tickStep(double width, int ticks)
{
    const double raw = width / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (power * factor >= raw)
            return power * factor;
    }
    return power * 10;
}

// A pixel coordinate as a whole number, also for a value far off the view or not a number,
// which would otherwise make no int at all.
int toPixel(double position)
{
    constexpr double kFarOffPx = 1e6;
    if (std::isnan(position))
        return int(-kFarOffPx);
    return int(std::lround(std::clamp(position, -kFarOffPx, kFarOffPx)));
}

double toPixelX(double x, const QRect &area, PlotSpan xs)
{
    return area.left() + (x - xs.start) / xs.width() * area.width();
}

double toPixelY(double y, const QRect &area, PlotSpan ys)
{
    return area.bottom() - (y - ys.start) / ys.width() * area.height();
}

} // namespace

PlotView::PlotView(const PlotSamples &samples, QWidget *parent)
    : QWidget(parent)
    , m_samples(samples)
{
    setObjectName(QStringLiteral("plotView"));
    setMinimumSize(320, 180);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
}

QColor PlotView::seriesColor(int series)
{
    static const QColor colors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                    QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                    QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                    QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};
    return colors[series % int(std::size(colors))];
}

void PlotView::setWindowSamples(qint64 samples)
{
    m_windowSamples = std::clamp<qint64>(samples, 1, kMaxWindowSamples);
    follow();
}

void PlotView::setTimeAxis(bool byTime)
{
    if (m_timeAxis == byTime)
        return;
    m_timeAxis = byTime;
    // A span in one unit means nothing in the other.
    if (!m_following)
        follow();
    update();
}

void PlotView::setFixedRange(double min, double max)
{
    m_fixedValues = {min, max};
    update();
}

void PlotView::setAutoScale(bool on)
{
    m_autoScale = on;
    update();
}

void PlotView::setSeriesHidden(int series, bool hidden)
{
    if (hidden)
        m_hidden |= 1U << series;
    else
        m_hidden &= ~(1U << series);
    update();
}

void PlotView::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    // Paused, the view keeps the span it had; going on, it follows the newest again.
    m_span = shownSpan();
    m_frozenEnd = m_samples.firstIndex() + m_samples.rowCount();
    m_paused = paused;
    m_following = !paused || m_following;
    update();
}

void PlotView::follow()
{
    m_following = true;
    // Paused, the view jumps to the newest and stays there.
    if (m_paused) {
        m_frozenEnd = m_samples.firstIndex() + m_samples.rowCount();
        m_span = followedSpan();
    }
    update();
    emit viewMoved();
}

void PlotView::samplesArrived()
{
    if (!m_paused)
        update();
}

PlotSpan PlotView::shownSpan() const
{
    return m_following && !m_paused ? followedSpan() : m_span;
}

PlotSpan PlotView::followedSpan() const
{
    const qsizetype rows = m_samples.rowCount();
    if (!m_timeAxis) {
        const double last = double(m_samples.firstIndex() + rows);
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

qsizetype PlotView::rowLimit() const
{
    if (!m_paused)
        return m_samples.rowCount();
    return qsizetype(
        std::clamp<qint64>(m_frozenEnd - m_samples.firstIndex(), 0, m_samples.rowCount()));
}

qsizetype PlotView::rowAt(double x) const
{
    if (m_timeAxis)
        return std::min(m_samples.times().lowerBound(x), rowLimit());
    const double row = std::ceil(x) - double(m_samples.firstIndex());
    return qsizetype(std::clamp(row, 0.0, double(rowLimit())));
}

double PlotView::xOfRow(qsizetype row) const
{
    return m_timeAxis ? m_samples.times().at(row) : double(m_samples.firstIndex() + row);
}

ValueRange PlotView::visibleRange(qsizetype firstRow, qsizetype lastRow) const
{
    ValueRange range;
    for (int s = 0; s < m_samples.seriesCount(); ++s) {
        if (!isSeriesHidden(s))
            range.include(m_samples.series(s).range(firstRow, lastRow));
    }
    return range;
}

PlotSpan PlotView::shownValues() const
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

QRect PlotView::plotArea() const
{
    return rect().adjusted(kLeftMarginPx, kOuterMarginPx, -kOuterMarginPx, -kBottomMarginPx);
}

void PlotView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect area = plotArea();
    if (area.width() < 2 || area.height() < 2)
        return;
    const PlotSpan xs = shownSpan();
    const PlotSpan ys = shownValues();
    drawGrid(painter, area, xs, ys);
    std::vector<qsizetype> columns(size_t(area.width()) + 1);
    for (size_t c = 0; c < columns.size(); ++c)
        columns[c] = rowAt(xs.start + xs.width() * double(c) / double(area.width()));
    // Where a column holds many parts of a block, its inner edges go to the parts' edges: the
    // column then reads the parts' ranges only, never single samples, at a shift of under a
    // part that no one can see. The outer edges stay, so the newest sample is always drawn.
    const qsizetype part = SampleColumn::kPartSamples;
    if (columns.back() - columns.front() > qsizetype(columns.size()) * part * 4) {
        for (size_t c = 1; c + 1 < columns.size(); ++c)
            columns[c] -= columns[c] % part;
    }
    painter.setClipRect(area.adjusted(0, 0, 1, 1));
    // Strokes per column where every column has a sample; with fewer samples than columns, a
    // line through them keeps them joined.
    const bool perColumn = columns.back() - columns.front() > qsizetype(columns.size());
    if (perColumn) {
        if (m_strokes.size() != area.size() + QSize(1, 1))
            m_strokes = QImage(area.size() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        m_strokes.fill(Qt::transparent);
    }
    for (int s = 0; s < m_samples.seriesCount(); ++s) {
        if (isSeriesHidden(s))
            continue;
        if (perColumn)
            strokeColumns(m_strokes, s, ys, columns);
        else
            drawEverySample(painter, s, area, xs, ys, std::max<qsizetype>(columns.front() - 1, 0),
                            std::min(columns.back() + 1, rowLimit()));
    }
    if (perColumn)
        painter.drawImage(area.topLeft(), m_strokes);
}

void PlotView::drawGrid(QPainter &painter, const QRect &area, PlotSpan xs, PlotSpan ys) const
{
    const QFontMetrics metrics(font());
    painter.setPen(QColor(0xe4, 0xe4, 0xe4));
    const double yStep = tickStep(ys.width(), kTargetTicks);
    const double firstY = std::ceil(ys.start / yStep) * yStep;
    // Counted, not summed: a step below the values' precision would never reach the end.
    for (int i = 0; i < kMaxTicks && firstY + i * yStep <= ys.end; ++i) {
        const double y = firstY + i * yStep;
        const int py = toPixel(toPixelY(y, area, ys));
        painter.setPen(QColor(0xe4, 0xe4, 0xe4));
        painter.drawLine(area.left(), py, area.right(), py);
        painter.setPen(Qt::darkGray);
        const QString label = QString::number(std::abs(y) < yStep / 2 ? 0.0 : y, 'g', 6);
        painter.drawText(QRect(0, py - metrics.height() / 2, kLeftMarginPx - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // The time axis is labelled in seconds, the index axis in samples.
    const double unit = m_timeAxis ? 1000.0 : 1.0;
    const double xStep = tickStep(xs.width() / unit, kTargetTicks) * unit;
    const double firstX = std::ceil(xs.start / xStep) * xStep;
    for (int i = 0; i < kMaxTicks && firstX + i * xStep <= xs.end; ++i) {
        const double x = firstX + i * xStep;
        const int px = toPixel(toPixelX(x, area, xs));
        painter.setPen(QColor(0xe4, 0xe4, 0xe4));
        painter.drawLine(px, area.top(), px, area.bottom());
        painter.setPen(Qt::darkGray);
        const QString label = QString::number(x / unit, 'g', 8) + (m_timeAxis ? " s" : "");
        painter.drawText(QRect(px - 60, area.bottom() + 2, 120, kBottomMarginPx - 2),
                         Qt::AlignHCenter | Qt::AlignTop, label);
    }
    painter.setPen(Qt::gray);
    painter.drawRect(area);
}

void PlotView::strokeColumns(QImage &strokes, int series, PlotSpan ys,
                             const std::vector<qsizetype> &columns) const
{
    const std::vector<ValueRange> ranges = decimate(m_samples.series(series), columns);
    // Written as pixels: one vertical stroke per column over its range, stretched to meet the
    // previous column's where the two leave a gap. Every pixel is set about once, where line
    // drawing would set up a line per column and cost several times as much.
    const QRect area(0, 0, strokes.width(), strokes.height());
    const quint32 color = seriesColor(series).rgba();
    const int width = std::min(int(ranges.size()), strokes.width());
    uchar *const bits = strokes.bits(); // once: scanLine() checks for sharing on every call
    const qsizetype stride = strokes.bytesPerLine();
    int lastTop = 0;
    int lastBottom = -1;
    for (int x = 0; x < width; ++x) {
        const ValueRange &range = ranges[size_t(x)];
        if (range.isEmpty())
            continue;
        int top = toPixel(toPixelY(range.max, area, ys));
        int bottom = toPixel(toPixelY(range.min, area, ys));
        if (lastBottom >= lastTop) {
            bottom = std::max(bottom, lastTop);
            top = std::min(top, lastBottom);
        }
        lastTop = top;
        lastBottom = bottom;
        for (int y = std::max(top, 0); y <= std::min(bottom, area.bottom()); ++y)
            reinterpret_cast<quint32 *>(bits + y * stride)[x] = color;
    }
}

void PlotView::drawEverySample(QPainter &painter, int series, const QRect &area, PlotSpan xs,
                               PlotSpan ys, qsizetype firstRow, qsizetype lastRow) const
{
    const SampleColumn &column = m_samples.series(series);
    painter.setPen(QPen(seriesColor(series), 0));
    QPolygonF line;
    for (qsizetype row = firstRow; row < lastRow; ++row) {
        const double value = column.at(row);
        // A line without this series: only its own values are joined.
        if (std::isnan(value))
            continue;
        line.append(QPointF(toPixelX(xOfRow(row), area, xs), toPixelY(value, area, ys)));
    }
    if (line.size() == 1)
        painter.drawPoint(line.front());
    else
        painter.drawPolyline(line);
}

void PlotView::moveTo(PlotSpan span)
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
    update();
    emit viewMoved();
}

void PlotView::wheelEvent(QWheelEvent *event)
{
    const QRect area = plotArea();
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || area.width() < 2)
        return;
    const PlotSpan span = shownSpan();
    const double at = std::clamp((event->position().x() - area.left()) / area.width(), 0.0, 1.0);
    const double x = span.start + at * span.width();
    const double width = span.width() * std::pow(0.8, steps);
    moveTo({x - at * width, x + (1 - at) * width});
    event->accept();
}

void PlotView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_dragFrom = event->position().toPoint();
    m_dragSpan = shownSpan();
}

void PlotView::mouseMoveEvent(QMouseEvent *event)
{
    const int dx = event->position().toPoint().x() - m_dragFrom.x();
    if (!m_dragging || dx == 0)
        return;
    const double shift = double(dx) / std::max(1, plotArea().width()) * m_dragSpan.width();
    moveTo({m_dragSpan.start - shift, m_dragSpan.end - shift});
}

void PlotView::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void PlotView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        follow();
}

} // namespace ostrel
