#pragma once

#include "widgets/messages.h"

#include <QObject>

#include <optional>

namespace ostrel {

class Comm1;
class Form1;

// Manual and automatic send of the send box, and the button that clears it.
class SendControls : public QObject
{
    Q_OBJECT
public:
    SendControls(Form1 &form, Comm1 &comm, Messenger &messenger, QObject *parent = nullptr);

    // The send that a click on the manual send button runs; other commands run it too.
    void send();

private:
    // Sends the send box as the send mode says. Returns what to tell the user when nothing could
    // be sent for a reason the user can mend; a failed write is silent and returns nothing.
    std::optional<Message> trySend();
    void showMessage(const Message &message);
    void onCommand7Click();
    void onTimer2();
    void onText2PasteCut();
    void switchAutoSendOff();

    Form1 &m_form;
    Comm1 &m_comm;
    Messenger &m_messenger;
    // Only while a box from here is open: ticks that fall due then are dropped, so boxes never
    // stack up behind each other.
    bool m_messageOpen = false;
};

} // namespace ostrel
