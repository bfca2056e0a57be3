#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QMenu;

namespace ostrel {

class Comm1;
class Form1;
class Messenger;
class ReceiveBox;
class ReceiveWindow;
class SendLine;

// The 在新窗口中查看 entry of the receive box's menu and the large window it opens, one at a
// time: its view follows the end as the receive box does, and its send line sends through the
// port and counts as the send box does.
class WindowControls : public QObject
{
    Q_OBJECT
public:
    WindowControls(Form1 &form, Comm1 &comm, Messenger &messenger, QObject *parent = nullptr);

    // Opens the window, or brings the open one to the front.
    void openWindow();
    ReceiveWindow *receiveWindow() const;

signals:
    // A window has opened, for whoever puts bars into it.
    void windowOpened(ReceiveWindow *window);
    // The view's context menu is about to pop up: whoever adds entries to the receive box's
    // adds them here too.
    void viewContextMenu(QMenu *menu);

private:
    void onText1ContextMenu(QMenu *menu);
    ReceiveWindow *createWindow();
    static void followEnd(ReceiveBox &view);
    void send(SendLine &line, const QByteArray &bytes, qint64 counted);

    Form1 &m_form;
    Comm1 &m_comm;
    Messenger &m_messenger;
    QPointer<ReceiveWindow> m_window;
};

} // namespace ostrel
