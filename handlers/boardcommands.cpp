#include "handlers/boardcommands.h"

#include "core/texts.h"
#include "core/send/timecode.h"
#include "form/form1.h"
#include "widgets/receive/receivebox.h"

#include <QLineEdit>
#include <QPushButton>

namespace ostrel {

BoardCommands::BoardCommands(Form1 &form, std::function<void()> send, Clock clock, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_send(std::move(send))
    , m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime))
{
    connect(form.command1(), &QPushButton::clicked, this, &BoardCommands::onCommand1Click);
    connect(form.command2(), &QPushButton::clicked, this, &BoardCommands::onCommand2Click);
}

void BoardCommands::onCommand1Click()
{
    // One reading for every field: read twice, the notice, the date and the weekday could fall
    // on either side of a second or of midnight, and the board would be set to a wrong day.
    const QDateTime now = m_clock();
    m_form.text1()->setText(timeUpdateNotice(now));
    m_form.text2()->setText(timeCode(now));
    m_send();
}

void BoardCommands::onCommand2Click()
{
    m_form.text1()->setText(texts::instructions());
}

} // namespace ostrel
