#pragma once

#include "core/plot/plotviewport.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QWidget>

#include <vector>

class QFontMetrics;
class QPainter;

namespace ostrel {

class PlotSamples;

// Draws the collected samples as lines, one colour per series, over the last N samples or
// wherever the user has zoomed and panned to. Each stroke is the min and max of the samples
// under one pixel column, so a million samples cost what the width costs.
class PlotView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kDefaultWindowSamples = PlotViewport::kDefaultWindowSamples;
    static constexpr qint64 kMaxWindowSamples = PlotViewport::kMaxWindowSamples;

    explicit PlotView(const PlotSamples &samples, QWidget *parent = nullptr);

    static QColor seriesColor(int series);

    // What the view shows; every change goes through the setters here, which repaint.
    const PlotViewport &viewport() const { return m_viewport; }

    // How many of the newest samples the view follows.
    void setWindowSamples(qint64 samples);
    qint64 windowSamples() const { return m_viewport.windowSamples(); }
    void setTimeAxis(bool byTime);
    bool timeAxis() const { return m_viewport.timeAxis(); }
    // Fixed bounds, used while autoscale is off.
    void setFixedRange(double min, double max);
    void setAutoScale(bool on);
    bool autoScale() const { return m_viewport.autoScale(); }
    void setSeriesHidden(int series, bool hidden);
    bool isSeriesHidden(int series) const { return m_viewport.isSeriesHidden(series); }

    // Paused, the view stays as it is while samples are still collected.
    void setPaused(bool paused);
    bool isPaused() const { return m_viewport.isPaused(); }
    // Following shows the newest samples as they come; zooming or panning stops it.
    void follow();
    bool isFollowing() const { return m_viewport.isFollowing(); }

    // New samples are in: repaints unless paused.
    void samplesArrived();

    PlotSpan shownSpan() const { return m_viewport.shownSpan(); }
    // The bounds of the Y axis as the next paint draws them.
    PlotSpan shownValues() const { return m_viewport.shownValues(); }

    // Where the X axis's labels are drawn, for the current span.
    QList<QRect> xLabelRects() const;

signals:
    // The user zoomed, panned or went back to following.
    void viewMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QRect plotArea() const;
    QRect xLabelRect(const QFontMetrics &metrics, int px, const QString &label) const;
    void drawGrid(QPainter &painter, const QRect &area, PlotSpan xs, PlotSpan ys) const;
    void strokeColumns(QImage &strokes, int series, PlotSpan ys,
                       const std::vector<qsizetype> &columns) const;
    void drawEverySample(QPainter &painter, int series, const QRect &area, PlotSpan xs, PlotSpan ys,
                         qsizetype firstRow, qsizetype lastRow) const;
    void moved();

    const PlotSamples &m_samples;
    PlotViewport m_viewport;
    bool m_dragging = false;
    QPoint m_dragFrom;
    PlotSpan m_dragSpan;
    QImage m_strokes; // kept between frames, so a frame allocates nothing
};

} // namespace ostrel
