/*
 * Paints the largest circle that fits the widget; the setters ask for a repaint only when a value
 * changes.
 */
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

void Shape::setBorderColor(const QColor &color)
{
    if (color == m_border)
        return;
    m_border = color;
    update();
}

void Shape::setBorderWidth(int pixels)
{
    pixels = qMax(1, pixels);
    if (pixels == m_borderWidth)
        return;
    m_borderWidth = pixels;
    update();
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int diameter = qMin(width(), height());
    // In 30 by 20 pixels the circle is 20 across and starts at x = 5.
    const QRectF circle((width() - diameter) / 2.0, (height() - diameter) / 2.0, diameter,
                        diameter);
    const qreal border = m_borderWidth;
    painter.setPen(QPen(m_border, border));
    painter.setBrush(m_fill);
    // The pen straddles the outline: with a border of 4, a 20-pixel circle is drawn 16 across so
    // that its stroke ends at 20.
    painter.drawEllipse(circle.adjusted(border / 2, border / 2, -border / 2, -border / 2));
}

} // namespace ostrel
