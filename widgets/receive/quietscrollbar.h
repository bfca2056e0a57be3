#pragma once

#include <QRect>
#include <QScrollBar>

namespace ostrel {

// A scroll bar that repaints only when what it draws changes. Under a flood its range grows
// every frame, while the slider of a long log stays on the same pixels.
class QuietScrollBar : public QScrollBar
{
public:
    explicit QuietScrollBar(QWidget *parent = nullptr);

    // Sets what differs, judged together: a range that grows moves the slider off the end for
    // a moment, until the value follows it there. Each setter repaints even when it changes
    // nothing, so only what differs is set.
    void sync(int maximum, int pageStep, int value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look
    {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator!=(const Look &other) const
        {
            return slider != other.slider || atMinimum != other.atMinimum
                   || atMaximum != other.atMaximum;
        }
    };
    Look look() const;

    Look m_painted{QRect(-1, -1, 0, 0)};
    bool m_changing = false;
};

} // namespace ostrel
