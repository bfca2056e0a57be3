#pragma once

#include <QFont>
#include <QLabel>
#include <QRawFont>
#include <QString>

#include <array>
#include <vector>

namespace ostrel {

// A counter's label. Its text is always the exact number, since the counter arithmetic reads it
// back; what it draws is the whole number within the label, in a smaller size once the digits
// outgrow the label's font. A number too long even at the smallest legible size shows as many
// leading digits as fit, then an ellipsis, and its tooltip gives all of it, grouped in
// thousands.
class CounterLabel : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kMinPixelSize = 8;

    explicit CounterLabel(const QString &text, QWidget *parent = nullptr);

    // What paintEvent() draws, and in which font.
    QFont shownFont() const;
    QString shownText() const;
    // The whole number grouped in thousands, as the tooltip gives it when the number can't be
    // drawn whole.
    QString groupedText() const;
    // A number is drawn from its font's digits, laid out once, as shaping would draw it; off, it
    // is shaped at each paint, which is what the digits are compared with.
    void setDigitRunsEnabled(bool enabled) { m_digitRuns = enabled; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // What a text at a width draws: the font, whether the whole text fits in it, and what is
    // drawn.
    struct Fit
    {
        QString key; // what the fit was measured from (see fitKey())
        QString text;
        int width = -1;
        QFont font;
        bool whole = true;
        QString shown;
    };

    // A font's ten digits as one shaped line gives them: each one's glyph and advance.
    struct Digits
    {
        QFont font;
        bool made = false; // for font
        bool usable = false;
        QRawFont raw;
        std::array<quint32, 10> glyphs{};
        std::array<qreal, 10> advances{};
        qreal ascent = 0;
        QRect placedIn; // where a line's top was last asked for
        int placedAlign = -1;
        qreal top = 0;
    };

    QRect textRect() const;
    const Digits &digitsOf(const QFont &font) const;
    bool drawDigits(QPainter &painter, const QRect &rect, const Fit &shown) const;
    const Fit &fit() const;
    QString fitKey(const QString &text) const;
    // The label's font at a pixel size, made once for each size while the font stays.
    const QFont &sizedFont(int pixelSize) const;

    mutable Fit m_fit;
    mutable QFont m_sizedFrom;
    mutable int m_fitPixelSize = 0;     // the label's own font's, when the fit was made
    mutable bool m_evenDigits = false;  // the font's digits are all as wide
    mutable std::vector<QFont> m_sized; // by pixel size; empty fonts not yet made
    mutable Digits m_digits;
    bool m_digitRuns = true;
};

} // namespace ostrel
