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
// Below this many samples a pixel column, strokes per column would look stair-stepped.
constexpr qsizetype kLeastSamplesPerStroke = 4;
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
    , m_viewport(samples)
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
    m_viewport.setWindowSamples(samples);
    moved();
}

void PlotView::setTimeAxis(bool byTime)
{
    const bool wasFollowing = m_viewport.isFollowing();
    if (!m_viewport.setTimeAxis(byTime))
        return;
    if (!wasFollowing)
        moved();
    update();
}

void PlotView::setFixedRange(double min, double max)
{
    m_viewport.setFixedRange(min, max);
    update();
}

void PlotView::setAutoScale(bool on)
{
    m_viewport.setAutoScale(on);
    update();
}

void PlotView::setSeriesHidden(int series, bool hidden)
{
    m_viewport.setSeriesHidden(series, hidden);
    update();
}

void PlotView::setPaused(bool paused)
{
    if (m_viewport.setPaused(paused))
        update();
}

void PlotView::follow()
{
    m_viewport.follow();
    moved();
}

void PlotView::moved()
{
    update();
    emit viewMoved();
}

void PlotView::samplesArrived()
{
    if (!m_viewport.isPaused())
        update();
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
        columns[c] = m_viewport.rowAt(xs.start + xs.width() * double(c) / double(area.width()));
    // Where a column holds many parts of a block, its inner edges go to the parts' edges: the
    // column then reads the parts' ranges only, never single samples, at a shift of under a
    // part that no one can see. The outer edges stay, so the newest sample is always drawn.
    const qsizetype part = SampleColumn::kPartSamples;
    if (columns.back() - columns.front() > qsizetype(columns.size()) * part * 4) {
        for (size_t c = 1; c + 1 < columns.size(); ++c)
            columns[c] -= columns[c] % part;
    }
    painter.setClipRect(area.adjusted(0, 0, 1, 1));
    // Strokes per column where every column has several samples; with fewer, a line through
    // them keeps them joined, where strokes would step from column to column.
    const bool perColumn =
        columns.back() - columns.front() > kLeastSamplesPerStroke * qsizetype(columns.size());
    if (perColumn) {
        if (m_strokes.size() != area.size() + QSize(1, 1))
            m_strokes = QImage(area.size() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        m_strokes.fill(Qt::transparent);
    }
    for (int s = 0; s < m_samples.seriesCount(); ++s) {
        if (m_viewport.isSeriesHidden(s))
            continue;
        if (perColumn)
            strokeColumns(m_strokes, s, ys, columns);
        else
            drawEverySample(painter, s, area, xs, ys, std::max<qsizetype>(columns.front() - 1, 0),
                            std::min(columns.back() + 1, m_viewport.rowLimit()));
    }
    if (perColumn)
        painter.drawImage(area.topLeft(), m_strokes);
}

void PlotView::drawGrid(QPainter &painter, const QRect &area, PlotSpan xs, PlotSpan ys) const
{
    const QFontMetrics metrics(font());
    for (const PlotTick &tick : valueTicks(ys)) {
        const int py = toPixel(toPixelY(tick.value, area, ys));
        painter.setPen(QColor(0xe4, 0xe4, 0xe4));
        painter.drawLine(area.left(), py, area.right(), py);
        painter.setPen(Qt::darkGray);
        painter.drawText(QRect(0, py - metrics.height() / 2, kLeftMarginPx - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, tick.label);
    }
    for (const PlotTick &tick : m_viewport.spanTicks(xs)) {
        const int px = toPixel(toPixelX(tick.value, area, xs));
        painter.setPen(QColor(0xe4, 0xe4, 0xe4));
        painter.drawLine(px, area.top(), px, area.bottom());
        painter.setPen(Qt::darkGray);
        painter.drawText(xLabelRect(metrics, px, tick.label), Qt::AlignHCenter | Qt::AlignTop,
                         tick.label);
    }
    painter.setPen(Qt::gray);
    painter.drawRect(area);
}

QRect PlotView::xLabelRect(const QFontMetrics &metrics, int px, const QString &label) const
{
    // Centred under its tick, but moved in where that would cut it at an edge of the view.
    const int width = metrics.horizontalAdvance(label) + 4;
    QRect rect(px - width / 2, plotArea().bottom() + 2, width, kBottomMarginPx - 2);
    if (rect.right() > this->rect().right())
        rect.moveRight(this->rect().right());
    if (rect.left() < 0)
        rect.moveLeft(0);
    return rect;
}

QList<QRect> PlotView::xLabelRects() const
{
    QList<QRect> rects;
    const QRect area = plotArea();
    const PlotSpan xs = shownSpan();
    const QFontMetrics metrics(font());
    for (const PlotTick &tick : m_viewport.spanTicks(xs)) {
        const int px = toPixel(toPixelX(tick.value, area, xs));
        rects.append(xLabelRect(metrics, px, tick.label));
    }
    return rects;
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
        line.append(QPointF(toPixelX(m_viewport.xOfRow(row), area, xs), toPixelY(value, area, ys)));
    }
    if (line.size() == 1)
        painter.drawPoint(line.front());
    else
        painter.drawPolyline(line);
}

void PlotView::wheelEvent(QWheelEvent *event)
{
    const QRect area = plotArea();
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || area.width() < 2)
        return;
    const double at = std::clamp((event->position().x() - area.left()) / area.width(), 0.0, 1.0);
    m_viewport.zoom(at, steps);
    moved();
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
    m_viewport.pan(m_dragSpan, double(dx) / std::max(1, plotArea().width()));
    moved();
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
