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

    // The send as other commands run it: the send box as it stands, with no line end, and not
    // kept for recall. The time update's code is exactly its sixteen digits.
    void send();

private:
    // A click on the manual send button, or Enter in the send box: with the line end, and a text
    // that goes out is kept for recall.
    void sendByHand();
    // Sends the send box as the send mode says, a character-mode text followed by lineEnd.
    // Returns what to tell the user when nothing could be sent for a reason the user can mend;
    // a failed write is silent and returns nothing. *wentOut says whether the write was taken.
    std::optional<Message> trySend(const QString &lineEnd, bool *wentOut = nullptr);
    QString lineEnd() const;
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
