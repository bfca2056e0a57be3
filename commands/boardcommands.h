#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

class Form1;
class SendControls;

// Reads the local clock; a seam so tests can set the time.
using Clock = std::function<QDateTime()>;

// The board's commands: setting its clock from the PC's, and the instructions.
class BoardCommands : public QObject
{
    Q_OBJECT
public:
    BoardCommands(Form1 &form, SendControls &sender, Clock clock, QObject *parent = nullptr);

private:
    void onCommand1Click();
    void onCommand2Click();

    Form1 &m_form;
    SendControls &m_sender;
    Clock m_clock;
};
