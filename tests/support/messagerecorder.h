#pragma once

#include "widgets/messages.h"

#include <QList>

namespace ostrel {

// Records message boxes instead of showing them. A box can be made to stay "open" for a while,
// running the event loop as a modal box would, so tests see what timers do meanwhile.
class MessageRecorder : public Messenger
{
public:
    void show(const Message &message) override;

    QList<Message> messages;
    int openMs = 0;  // how long each box stays open
    int maxOpen = 0; // the most boxes open at once
    int openNow = 0;

    QStringList texts() const;
};

} // namespace ostrel
