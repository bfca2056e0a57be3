#pragma once

#include <QColor>
#include <QWidget>

namespace ostrel {

// A filled circle, centred in its rectangle with the border drawn inside: the port indicator.
class Shape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
public:
    explicit Shape(QWidget *parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill = Qt::white;
};

} // namespace ostrel
