#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <vector>

class QPainter;

namespace ostrel {

class PlotSamples;
struct ValueRange;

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

// Draws the collected samples as lines, one colour per series, over the last N samples or
// wherever the user has zoomed and panned to. Each stroke is the min and max of the samples
// under one pixel column, so a million samples cost what the width costs.
class PlotView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kDefaultWindowSamples = 1000;
    static constexpr qint64 kMaxWindowSamples = 1'000'000;

    explicit PlotView(const PlotSamples &samples, QWidget *parent = nullptr);

    static QColor seriesColor(int series);

    // How many of the newest samples the view follows.
    void setWindowSamples(qint64 samples);
    qint64 windowSamples() const { return m_windowSamples; }
    void setTimeAxis(bool byTime);
    bool timeAxis() const { return m_timeAxis; }
    // Fixed bounds, used while autoscale is off.
    void setFixedRange(double min, double max);
    void setAutoScale(bool on);
    bool autoScale() const { return m_autoScale; }
    void setSeriesHidden(int series, bool hidden);
    bool isSeriesHidden(int series) const { return (m_hidden >> series) & 1U; }

    // Paused, the view stays as it is while samples are still collected.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Following shows the newest samples as they come; zooming or panning stops it.
    void follow();
    bool isFollowing() const { return m_following; }

    // New samples are in: repaints unless paused.
    void samplesArrived();

    PlotSpan shownSpan() const;
    // The bounds of the Y axis as the next paint draws them.
    PlotSpan shownValues() const;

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
    PlotSpan followedSpan() const;
    QRect plotArea() const;
    // Paused, what came after the pause is not drawn, so the view stays exactly as it was.
    qsizetype rowLimit() const;
    qsizetype rowAt(double x) const;
    double xOfRow(qsizetype row) const;
    ValueRange visibleRange(qsizetype firstRow, qsizetype lastRow) const;
    void drawGrid(QPainter &painter, const QRect &area, PlotSpan xs, PlotSpan ys) const;
    void strokeColumns(QImage &strokes, int series, PlotSpan ys,
                       const std::vector<qsizetype> &columns) const;
    void drawEverySample(QPainter &painter, int series, const QRect &area, PlotSpan xs, PlotSpan ys,
                         qsizetype firstRow, qsizetype lastRow) const;
    void moveTo(PlotSpan span);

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
    bool m_dragging = false;
    QPoint m_dragFrom;
    PlotSpan m_dragSpan;
    QImage m_strokes; // kept between frames, so a frame allocates nothing
};

} // namespace ostrel
