/*
 * Compares what the bar would draw now with what it drew last and asks for a repaint only when
 * they differ: paintEvent() records the look, while sync() and sliderChange() check against it.
 */
#include "widgets/receive/quietscrollbar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace ostrel {

QuietScrollBar::QuietScrollBar(QWidget *parent)
    : QScrollBar(Qt::Vertical, parent)
{}

void QuietScrollBar::sync(int maximum, int pageStep, int value)
{
    // The box syncs every frame; one that changes nothing needs no look at the slider either.
    if (this->maximum() == maximum && minimum() == 0 && this->pageStep() == pageStep
        && singleStep() == 1 && this->value() == value)
        return;
    // The setters call sliderChange() at once; the flag keeps the half-made states between them
    // from repainting, and the final state is judged once below.
    m_changing = true;
    if (this->maximum() != maximum || minimum() != 0)
        setRange(0, maximum);
    if (this->pageStep() != pageStep)
        setPageStep(pageStep);
    if (singleStep() != 1)
        setSingleStep(1);
    if (this->value() != value)
        setValue(value);
    m_changing = false;
    if (look() != m_painted)
        update();
}

void QuietScrollBar::sliderChange(SliderChange change)
{
    if (!m_changing && look() != m_painted)
        QScrollBar::sliderChange(change); // repaints
}

void QuietScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = look();
    QScrollBar::paintEvent(event);
}

QuietScrollBar::Look QuietScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return Look{
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() <= minimum(), value() >= maximum()};
}

} // namespace ostrel
