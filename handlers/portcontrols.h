#pragma once

#include <QObject>

class QComboBox;

namespace ostrel {

class Comm1;
class Form1;
class Messenger;
class ReceiveNotice;

// The port controls: the port list, the open/close button with its indicator, and the settings
// poll that keeps the port's settings in step with the four settings boxes. A device lost while
// open is also told in the receive box, where the user looks.
class PortControls : public QObject
{
    Q_OBJECT
public:
    PortControls(Form1 &form, Comm1 &comm, Messenger &messenger, QObject *parent = nullptr);

    // Describes, on each entry of the port list, the device its number maps to now.
    void refreshPortTooltips();

private:
    void onCombo1Click(int index);
    void onCommand5Click();
    void onTimer1();
    void onComm1DeviceLost();
    void onComm1Reopened();
    void showClosed();
    void showOpen();
    void showLost();
    void showLook(const QString &caption, quint32 fill, const QString &lostTip);

    Form1 &m_form;
    Comm1 &m_comm;
    Messenger &m_messenger;
    ReceiveNotice *m_lostNotice = nullptr;
};

} // namespace ostrel
