#pragma once

#include "core/history/readtimes.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <array>

namespace ostrel {

// The receive box's stamps, each drawn once into an image on the gutter's own background. Rows
// scroll by every frame while data arrives and most share a stamp with their neighbours, so a
// stamp drawn again is a copy, not a dozen glyphs blended again.
class StampImages
{
public:
    // How every stamp looks, the text's left edge and baseline within its cell; a change
    // forgets every image.
    void setLook(const QFont &font, QSizeF cell, QPointF textAt);
    // The stamp for msecs in these colours, for a device of this pixel ratio.
    const QImage &image(qint64 msecs, const QColor &text, const QColor &background, qreal dpr);

private:
    struct Cached
    {
        qint64 msecs = ReadTimes::kNone;
        QImage image;
    };
    void forget();

    static constexpr size_t kCached = 128;
    std::array<Cached, kCached> m_cached;
    QFont m_font;
    QSizeF m_cell;
    QPointF m_textAt;
    QColor m_text;
    QColor m_background;
    qreal m_dpr = 0;
    StampFormat m_format;
};

} // namespace ostrel
