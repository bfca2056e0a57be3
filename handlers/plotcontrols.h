#pragma once

#include <QObject>
#include <QPointer>

class QMenu;

namespace ostrel {

class Form1;
class Comm1;
class Messenger;
class PlotWindow;
struct ReceivedInput;

// The 波形图… entry of the receive box's menu and the plot window it opens: one window at a
// time, fed with every read while it is open.
class PlotControls : public QObject
{
    Q_OBJECT
public:
    // Attach after the receive handlers, which set the display mode this reads back.
    PlotControls(Form1 &form, Comm1 &comm, Messenger &messenger, QObject *parent = nullptr);

    // Opens the window, or brings the open one to the front.
    void openPlot();
    PlotWindow *plotWindow() const;

    // One read, as the receive box got it; nothing while no window is open.
    void onReceived(const ReceivedInput &input);
    // Adds 波形图… to a menu of the history's, the receive box's or another view's.
    void onText1ContextMenu(QMenu *menu);

private:
    void onDisplayModeChanged();

    Form1 &m_form;
    Comm1 &m_comm;
    Messenger &m_messenger;
    QPointer<PlotWindow> m_window;
};

} // namespace ostrel
