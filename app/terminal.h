#pragma once

#include "core/clock.h"
#include "core/port/portmap.h"

#include <memory>

namespace ostrel {

class Comm1;
class DialogMessenger;
class Form1;
class Messenger;
class PortControls;

// What the composition takes from outside; every field has the real thing as its default.
struct TerminalSeams
{
    Messenger *messenger = nullptr; // nullptr: modal message boxes
    PortResolver portResolver;      // empty: the system's mapping
    Clock clock;                    // empty: the local clock
};

// The whole program: builds the window, creates the port, attaches every handler module and
// runs the start-up sequence.
class Terminal
{
public:
    explicit Terminal(TerminalSeams seams = {});
    ~Terminal();

    Form1 &form() const { return *m_form; }
    Comm1 &comm() const { return *m_comm; }

    // Shows the window with the focus on its first control and starts the settings poll.
    void show();

private:
    void startUp();

    std::unique_ptr<Form1> m_form;
    std::unique_ptr<DialogMessenger> m_dialogs;
    Comm1 *m_comm = nullptr;
    PortControls *m_portControls = nullptr;
};

} // namespace ostrel
