/*
 * Copies runs of printable ASCII out of small images that Qt has rendered beforehand. draw() first
 * checks that painter and background allow a plain pixel copy, then asks ink() about each
 * character, takes its image from cell() and joins the images into one row that goes out in a
 * single drawImage(). Both ink() and cell() render through strip(). What they keep holds for one
 * face, one text colour and one background, so setLook() and a colour change in draw() both empty
 * it through forget().
 */
#include "widgets/receive/asciicells.h"

#include "core/text/codepoints.h"

#include <QGlyphRun>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <utility>

namespace ostrel {

namespace {

// Whether any pixel of the rectangle is other than the background.
bool inked(const QImage &image, const QRect &rect, QRgb background)
{
    // QRect's bottom() and right() lie inside the rectangle, so both loops include them: 8 pixels
    // from x 16 end at right() 23.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (line[x] != background)
                return true;
        }
    }
    return false;
}

} // namespace

void AsciiCells::setLook(const QRawFont &face, const std::array<quint32, 128> &glyphs,
                         int advance, int height, qreal ascent)
{
    m_face = face;
    m_glyphs = glyphs;
    // An invalid face or a height of 0 ends as an advance of 0, so usable() stops draw() before an
    // image without size is made.
    m_advance = face.isValid() && height > 0 ? std::max(0, advance) : 0;
    m_height = height;
    m_ascent = ascent;
    forget();
}

void AsciiCells::forget()
{
    // Where ink lies was found by comparing with the old background, so it goes along with the
    // cells.
    m_ink.fill(std::nullopt);
    m_cells.fill(QImage());
    m_cellsBeside.clear();
}

bool AsciiCells::draw(QPainter &painter, QPoint at, QStringView run, const QColor &text,
                      const QBrush &background)
{
    const QTransform &device = painter.deviceTransform();
    // One image pixel must land on one device pixel: a shift of 12 passes, a shift of 12.5 or any
    // scaling does not.
    if (!usable() || run.isEmpty() || background.style() != Qt::SolidPattern
        || !background.isOpaque() || device.type() > QTransform::TxTranslate
        || device.dx() != std::floor(device.dx()) || device.dy() != std::floor(device.dy()))
        return false;
    if (text != m_text || background.color() != m_background) {
        m_text = text;
        m_background = background.color();
        forget();
    }
    const int width = int(run.size()) * m_advance;
    // The row image only grows in width; pixels left over from a longer run stay out of sight, as
    // drawImage() takes just the first `width` columns.
    if (m_row.width() < width || m_row.height() != m_height)
        m_row = QImage(std::max(width, m_row.width()), m_height, QImage::Format_RGB32);
    uchar *bits = m_row.bits();
    const qsizetype stride = m_row.bytesPerLine();
    const size_t cellBytes = size_t(m_advance) * sizeof(QRgb);
    const qsizetype last = run.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const char16_t c = run[i].unicode();
        // The range test comes first because c indexes arrays of 128. Failing halfway is harmless
        // to the caller: only m_row has been written so far, not the painter.
        if (!isPrintableAscii(c) || !ink(c).copyable || (i == 0 && ink(c).left)
            || (i == last && ink(c).right))
            return false;
        // The character before has passed the range test in the last round; the one after has not,
        // so it is tested below before ink() sees it.
        const char16_t left = i > 0 && ink(run[i - 1].unicode()).right ? run[i - 1].unicode() : 0;
        const char16_t right =
            i < last && isPrintableAscii(run[i + 1].unicode()) && ink(run[i + 1].unicode()).left
                ? run[i + 1].unicode()
                : 0;
        const QImage *source = cell(left, c, right);
        const uchar *from = source->constBits();
        uchar *to = bits + i * qsizetype(cellBytes);
        for (int y = 0; y < m_height; ++y)
            std::memcpy(to + y * stride, from + y * source->bytesPerLine(), cellBytes);
    }
    painter.drawImage(at, m_row, QRect(0, 0, width, m_height));
    return true;
}

// The character drawn alone shows where its ink lies; its cell is kept from the same drawing.
const AsciiCells::Ink &AsciiCells::ink(char16_t c)
{
    std::optional<Ink> &known = m_ink[c];
    if (known)
        return *known;
    const QImage drawn = strip(0, c, 0);
    const QRgb background = m_background.rgb();
    const int w = m_advance;
    const int h = m_height;
    known = Ink{};
    // With cells of 8 by 16 the strip is 40 by 48 and c's own cell spans x 16 to 23, y 16 to 31.
    // Ink at x 8 to 15 sets left, at 24 to 31 right; ink in the outermost columns, or above or
    // below the middle row, rules copying out.
    known->copyable = !inked(drawn, QRect(0, 0, 5 * w, h), background)
                      && !inked(drawn, QRect(0, 2 * h, 5 * w, h), background)
                      && !inked(drawn, QRect(0, h, w, h), background)
                      && !inked(drawn, QRect(4 * w, h, w, h), background);
    known->left = inked(drawn, QRect(w, h, w, h), background);
    known->right = inked(drawn, QRect(3 * w, h, w, h), background);
    if (known->copyable)
        m_cells[c] = drawn.copy(2 * w, h, w, h);
    return *known;
}

const QImage *AsciiCells::cell(char16_t left, char16_t c, char16_t right)
{
    // m_cells[c] is filled by ink(), so ink(c) must have been called since the last forget(), as
    // draw() does.
    if (left == 0 && right == 0)
        return &m_cells[c];
    constexpr qsizetype kMostBeside = 1024; // pairs of characters seen, in practice a few dozen
    if (m_cellsBeside.size() > kMostBeside)
        m_cellsBeside.clear();
    // Characters are below 128, so each fits its own 8 bits: "W" (0x57) before "A" (0x41) with
    // nothing after gives 0x574100.
    const quint32 key = quint32(left) << 16 | quint32(c) << 8 | quint32(right);
    auto found = m_cellsBeside.find(key);
    if (found == m_cellsBeside.end())
        found = m_cellsBeside.insert(key, strip(left, c, right).copy(2 * m_advance, m_height,
                                                                     m_advance, m_height));
    return &found.value();
}

// Five cells wide and three rows high, c in the middle: ink reaching further than the strip
// shows would be more than one cell beside, which is then not copied at all. The glyphs are
// drawn in one run, left to right, as the run itself would be.
QImage AsciiCells::strip(char16_t left, char16_t c, char16_t right) const
{
    QImage image(5 * m_advance, 3 * m_height, QImage::Format_RGB32);
    image.fill(m_background);
    std::array<quint32, 3> glyphs{};
    std::array<QPointF, 3> positions{};
    int count = 0;
    for (const auto &[ch, cellX] : {std::pair{left, 1}, {c, 2}, {right, 3}}) {
        if (ch == 0)
            continue;
        glyphs[count] = m_glyphs[ch];
        positions[count] = QPointF((cellX - 2) * m_advance, 0);
        ++count;
    }
    QGlyphRun run;
    run.setRawFont(m_face);
    // setRawData() keeps the pointers without copying, so both arrays have to outlive the run.
    run.setRawData(glyphs.data(), positions.data(), count);
    QPainter painter(&image);
    painter.setPen(m_text);
    painter.drawGlyphRun(QPointF(2 * m_advance, m_height + m_ascent), run);
    return image;
}

} // namespace ostrel
