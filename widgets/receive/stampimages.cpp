/*
 * Keeps drawn stamps in a small table indexed by time, so that a repeated one needs no drawing. A
 * new look, colour or pixel ratio empties it.
 */
#include "widgets/receive/stampimages.h"

#include <QPainter>

#include <cmath>

namespace ostrel {

void StampImages::setLook(const QFont &font, QSizeF cell, QPointF textAt)
{
    m_font = font;
    m_cell = cell;
    m_textAt = textAt;
    forget();
}

void StampImages::forget()
{
    m_cached.fill(Cached{});
}

const QImage &StampImages::image(qint64 msecs, const QColor &text, const QColor &background,
                                 qreal dpr)
{
    if (text != m_text || background != m_background || dpr != m_dpr) {
        m_text = text;
        m_background = background;
        m_dpr = dpr;
        forget();
    }
    // Times 1000 and 1128 share slot 104, the later replacing the earlier, so a returned reference
    // keeps its picture only until the next call.
    Cached &slot = m_cached[size_t(quint64(msecs) % kCached)];
    if (slot.msecs == msecs && !slot.image.isNull())
        return slot.image;
    slot.msecs = msecs;
    // Rounded up, so that a fractional size still covers the whole cell.
    slot.image = QImage(int(std::ceil(m_cell.width() * dpr)), int(std::ceil(m_cell.height() * dpr)),
                        QImage::Format_RGB32);
    slot.image.setDevicePixelRatio(dpr);
    slot.image.fill(background);
    QPainter painter(&slot.image);
    painter.setFont(m_font);
    painter.setPen(text);
    painter.drawText(m_textAt, m_format.text(msecs));
    return slot.image;
}

} // namespace ostrel
