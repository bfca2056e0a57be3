#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPointF>

namespace ostrel {

// A selection dragged past the top or bottom of a view scrolls it, a row at a time, for as long
// as the pointer stays out there.
class DragScroller : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 50;

    explicit DragScroller(QObject *parent = nullptr);

    bool isDragging() const { return m_dragging; }
    // Where the pointer is, in the view's coordinates.
    QPointF point() const { return m_point; }

    void begin(QPointF point);
    // The pointer moved; the view is viewHeight pixels high.
    void moveTo(QPointF point, int viewHeight);
    void end();

signals:
    // A row up (-1) or down (1), due now.
    void scroll(int rows);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
    QPointF m_point;
    bool m_dragging = false;
};

} // namespace ostrel
