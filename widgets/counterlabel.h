#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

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

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
    // The font to draw in, and whether the whole text fits in it.
    QFont fittedFont(bool &whole) const;
    QString shownText(const QFont &shown) const;
};

} // namespace ostrel
