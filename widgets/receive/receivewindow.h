#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

class QVBoxLayout;

namespace ostrel {

class ReceiveBox;
class SendBox;
class SendLine;

// The large window: a second view of the receive box's history, as wide and as tall as the
// screen allows, with bars above it and a send line for a shell at its foot. It closes with
// the main window, and is gone when closed.
class ReceiveWindow : public QWidget
{
    Q_OBJECT
public:
    // The view shows primary's history; the send line shares sendBox's line end and recall.
    // Both must outlive the window, as the main window's controls do.
    ReceiveWindow(ReceiveBox &primary, SendBox &sendBox, QWidget *parent = nullptr);

    ReceiveBox *view() const { return m_view; }
    SendLine *sendLine() const { return m_sendLine; }

    // A bar goes into the strip above the view, after those added before; the strip takes no
    // room while it holds none.
    void addBar(QWidget *bar);

    // The view's font, in points: what Ctrl+plus, Ctrl+minus and Ctrl+0 change, within the
    // bounds, for as long as the window is open.
    int viewPointSize() const;
    int openingPointSize() const { return m_openingPointSize; }
    static constexpr int kLeastPointSize = 8;
    static constexpr int kMostPointSize = 32;

    // Where the window opens on a screen whose free area is `available`: about
    // kScreenPercent of it, centred and wholly inside it, and never smaller than `least`
    // where the screen holds that much.
    static QRect placement(const QRect &available, const QSize &least);
    // Opens so on the screen, never smaller than the main window nor than what it holds.
    void placeWithin(const QRect &available, const QSize &mainWindow);
    static constexpr int kScreenPercent = 70;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setViewPointSize(int points);
    void updateBarsShown();

    ReceiveBox *m_view;
    SendLine *m_sendLine;
    QWidget *m_bars;
    QVBoxLayout *m_barsLayout;
    int m_openingPointSize = 0;
};

} // namespace ostrel
