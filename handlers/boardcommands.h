#pragma once

#include "core/clock.h"

#include <QObject>

#include <functional>

namespace ostrel {

class Form1;

// The board's commands: setting its clock from the PC's, and the instructions.
class BoardCommands : public QObject
{
    Q_OBJECT
public:
    // The time update ends with the manual send; `send` runs it, as a click on the manual send
    // button would.
    BoardCommands(Form1 &form, std::function<void()> send, Clock clock, QObject *parent = nullptr);

private:
    void onCommand1Click();
    void onCommand2Click();

    Form1 &m_form;
    std::function<void()> m_send;
    Clock m_clock;
};

} // namespace ostrel
