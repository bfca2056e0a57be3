#include "widgets/shape.h"

#include <QPainter>

namespace ostrel {

Shape::Shape(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void Shape::setFillColor(const QColor &color)
{
    if (color == m_fill)
        return;
    m_fill = color;
    update();
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int diameter = qMin(width(), height());
    const QRectF circle((width() - diameter) / 2.0, (height() - diameter) / 2.0, diameter,
                        diameter);
    constexpr qreal kBorderPx = 1.0;
    painter.setPen(QPen(Qt::black, kBorderPx));
    painter.setBrush(m_fill);
    painter.drawEllipse(
        circle.adjusted(kBorderPx / 2, kBorderPx / 2, -kBorderPx / 2, -kBorderPx / 2));
}

} // namespace ostrel
