#include "handlers/receivehandlers.h"

#include "core/port/comm1.h"
#include "form/counters.h"
#include "form/form1.h"
#include "widgets/encodingmenu.h"
#include "widgets/frameclock.h"
#include "widgets/receive/receivebox.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <new>

namespace ostrel {

ReceiveHandlers::ReceiveHandlers(Form1 &form, Comm1 &comm, Clock clock, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_comm(comm)
    , m_clock(std::move(clock))
{
    // Switching an option on from the program counts as a click, as start-up relies on.
    connect(form.option1(), &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            onOption1Click();
    });
    connect(form.option2(), &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            onOption2Click();
    });
    connect(&comm, &Comm1::onComm, this, &ReceiveHandlers::onComm1OnComm);
    connect(form.command3(), &QPushButton::clicked, this, &ReceiveHandlers::onCommand3Click);
    connect(form.text1(), &ReceiveBox::textChanged, this, &ReceiveHandlers::onText1Change);
    connect(form.text1(), &ReceiveBox::contextMenuAboutToShow, this,
            &ReceiveHandlers::onText1ContextMenu);
}

void ReceiveHandlers::onOption1Click()
{
    m_comm.setInputMode(Comm1::InputModeBinary);
}

void ReceiveHandlers::onOption2Click()
{
    m_comm.setInputMode(Comm1::InputModeText);
}

void ReceiveHandlers::onComm1OnComm()
{
    if (m_comm.commEvent() != Comm1::kEventReceive)
        return;
    m_comm.setInputLen(0);
    ReceiveBox &box = *m_form.text1();
    // Memory that runs out under a flood costs the oldest content, shown as such, never the run.
    ReceivedInput input;
    try {
        // One read: in text mode a plain ASCII run, as it came, and the decoded rest; in binary
        // mode the bytes, every one counted (a count of half the bytes would add nothing for a
        // single byte). Nothing to show when only the start of a character has arrived; its
        // count comes with the rest.
        input = m_comm.input();
        // A read's time costs a clock read, not a conversion to local time: that waits for a
        // stamp to be shown.
        input.readAt =
            m_clock ? m_clock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
        if (!input.isEmpty()) {
            addToReceiveCounter(input.count);
            box.append(input);
        }
    } catch (const std::bad_alloc &) {
        box.relieveMemory();
    }
    // The bytes of a character not yet whole came over the line too.
    if (!input.freshBytes().isEmpty())
        emit received(input);
}

// Under a flood the counter changes with every read, thousands of times a second, and setting
// a label's text costs more than reading and showing the data: the text changes with the
// frame that shows the data, and reads of the counter count what waits for it.
void ReceiveHandlers::addToReceiveCounter(qint64 count)
{
    addToCounterAtFrame(*m_form.label10(), count, *m_form.frameClock());
}

void ReceiveHandlers::onCommand3Click()
{
    // The start of a character received before the clear must not show up after it.
    m_comm.discardPendingInput();
    m_form.text1()->clear();
}

void ReceiveHandlers::onText1ContextMenu(QMenu *menu)
{
    addEncodingMenu(menu, m_comm.textEncoding(),
                    [this](TextEncoding encoding) { m_comm.setTextEncoding(encoding); });
}

void ReceiveHandlers::onText1Change()
{
    // The caret and the view go to the end, but the keyboard focus stays where it is: taking
    // it would send what the user types into the send box here, where it is lost. While the
    // user reads back (a selection, or the view moved away from the end) the box is left alone,
    // or nothing could be selected, copied or scrolled back while a board talks.
    ReceiveBox &box = *m_form.text1();
    if (!box.isReading())
        box.setCaretPosition(box.length());
}

} // namespace ostrel
