#pragma once

#include "widgets/messages.h"

#include <QByteArray>
#include <QObject>

namespace ostrel {

class Comm1;
class Form1;
class QuickSendPanel;

// Sends the saved commands of a panel through the port and counts them on the send counter. A
// send that can't go out is told beside the panel, not in a box: F1 to F12 can come faster than
// anyone closes boxes. The panel's import and export failures go through the messenger.
class QuickSendControls : public QObject
{
    Q_OBJECT
public:
    // The panel, the form, the port and the messenger must outlive the controls.
    QuickSendControls(QuickSendPanel &panel, Form1 &form, Comm1 &comm, Messenger &messenger,
                      QObject *parent = nullptr);

private:
    void send(const QByteArray &bytes, qint64 counted);

    QuickSendPanel &m_panel;
    Form1 &m_form;
    Comm1 &m_comm;
};

} // namespace ostrel
