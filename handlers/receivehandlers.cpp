#include "handlers/receivehandlers.h"

#include "core/comm1.h"
#include "core/textcount.h"
#include "form/counters.h"
#include "form/form1.h"
#include "widgets/receivebox.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>

#include <new>

namespace ostrel {

namespace {

constexpr int kCounterFrameMs = 16;

} // namespace

ReceiveHandlers::ReceiveHandlers(Form1 &form, Comm1 &comm, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_comm(comm)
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
    try {
        showReceived(box);
    } catch (const std::bad_alloc &) {
        box.relieveMemory();
    }
}

void ReceiveHandlers::showReceived(ReceiveBox &box)
{
    if (m_comm.inputMode() == Comm1::InputModeBinary) {
        const QByteArray bytes = m_comm.inputBytes();
        if (bytes.isEmpty())
            return;
        // Every byte counts: a count of half the bytes would add nothing for a single byte.
        addToReceiveCounter(bytes.size());
        box.appendHex(bytes);
    } else {
        // Empty when only the start of a character has arrived; its count comes with the rest.
        const QString text = m_comm.inputText();
        if (text.isEmpty())
            return;
        addToReceiveCounter(characterCount(text));
        box.appendText(text);
    }
}

// Under a flood the counter changes with every read, thousands of times a second, and each
// repaint of a label costs more than reading and showing the data. Its text is always exact;
// only its repaints are held to one a frame.
void ReceiveHandlers::addToReceiveCounter(qint64 count)
{
    QLabel &counter = *m_form.label10();
    if (m_counterFrame.isActive())
        counter.setUpdatesEnabled(false);
    else
        m_counterFrame.start(kCounterFrameMs, Qt::PreciseTimer, this);
    addToCounter(counter, count);
}

void ReceiveHandlers::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_counterFrame.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_counterFrame.stop();
    QLabel &counter = *m_form.label10();
    if (!counter.updatesEnabled())
        counter.setUpdatesEnabled(true); // repaints what changed meanwhile
}

void ReceiveHandlers::onCommand3Click()
{
    m_form.text1()->clear();
}

void ReceiveHandlers::onText1Change()
{
    // The caret and the view go to the end, but the keyboard focus stays where it is: taking
    // it would send what the user types into the send box here, where it is lost.
    ReceiveBox &box = *m_form.text1();
    box.setCaretPosition(box.length());
}

} // namespace ostrel
