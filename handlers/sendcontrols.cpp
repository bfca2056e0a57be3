#include "handlers/sendcontrols.h"

#include "core/text/codepoints.h"
#include "core/port/comm1.h"
#include "core/send/sendparsing.h"
#include "core/texts.h"
#include "form/counters.h"
#include "form/form1.h"
#include "widgets/encodingmenu.h"
#include "widgets/sendbox.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTimer>

namespace ostrel {

namespace {

Message openPortMessage()
{
    return {texts::kOpenPortFirstText, {}, QMessageBox::NoIcon, texts::programTitle()};
}

Message invalidHexMessage()
{
    return {texts::kInvalidHexText, texts::kInvalidHexDetail, QMessageBox::Warning,
            texts::programTitle()};
}

Message sendBoxFullMessage()
{
    return {texts::sendBoxFullText(kSendBoxMaxCharacters), texts::kSendBoxFullDetail,
            QMessageBox::Warning, texts::programTitle()};
}

Message invalidPeriodMessage()
{
    return {texts::kInvalidPeriodText, {}, QMessageBox::Warning, texts::programTitle()};
}

// Whatever the box holds goes out whole into an empty queue; a longer send would fail silently.
static_assert(Comm1::kMaxOneSendBytes >= kMaxSendBytes);

SendBox &sendBoxOf(Form1 &form)
{
    auto *sendBox = qobject_cast<SendBox *>(form.text2());
    Q_ASSERT(sendBox);
    return *sendBox;
}

} // namespace

SendControls::SendControls(Form1 &form, Comm1 &comm, Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_comm(comm)
    , m_messenger(messenger)
{
    connect(form.command6(), &QPushButton::clicked, this, &SendControls::sendByHand);
    connect(form.command4(), &QPushButton::clicked, this, [&form] { form.text2()->clear(); });
    connect(form.command7(), &QPushButton::clicked, this, &SendControls::onCommand7Click);
    connect(form.timer2(), &QTimer::timeout, this, &SendControls::onTimer2);

    // A paste beyond what the box holds is cut, and the user is told; after the paste is done,
    // not in the middle of it.
    SendBox *sendBox = &sendBoxOf(form);
    connect(sendBox, &SendBox::pasteCut, this, &SendControls::onText2PasteCut,
            Qt::QueuedConnection);
    connect(sendBox, &SendBox::enterPressed, this, &SendControls::sendByHand);
    // The box's own menu, with the encoding and the line end of what is sent added to it.
    connect(sendBox, &SendBox::contextMenuAboutToShow, this, [this, sendBox](QMenu *menu) {
        addEncodingMenu(menu, m_comm.textEncoding(),
                        [this](TextEncoding encoding) { m_comm.setTextEncoding(encoding); });
        addLineEndMenu(menu, sendBox->lineEnd(),
                       [sendBox](LineEnd lineEnd) { sendBox->setLineEnd(lineEnd); });
    });
}

void SendControls::send()
{
    if (const std::optional<Message> refusal = trySend(QString()))
        showMessage(*refusal);
}

void SendControls::sendByHand()
{
    const QString text = m_form.text2()->text();
    bool wentOut = false;
    if (const std::optional<Message> refusal = trySend(lineEnd(), &wentOut))
        showMessage(*refusal);
    if (wentOut)
        sendBoxOf(m_form).remember(text);
}

QString SendControls::lineEnd() const
{
    return lineEndText(sendBoxOf(m_form).lineEnd());
}

std::optional<Message> SendControls::trySend(const QString &lineEnd, bool *wentOut)
{
    if (!m_comm.portOpen())
        return openPortMessage();

    Counter &counter = *m_form.label11();
    const QString text = m_form.text2()->text();
    bool written = false;
    if (m_form.option5()->isChecked()) {
        const std::optional<quint8> byte = parseHexByte(text);
        if (!byte)
            return invalidHexMessage();
        // One byte went out, so the counter grows by one, whatever the length of its text.
        written = m_comm.setOutput(QByteArray(1, char(*byte)));
        if (written)
            addToCounterAtFrame(counter, 1, *m_form.frameClock());
    } else {
        // Text and line end as one output: refused whole, or sent whole and counted whole.
        written = m_comm.setOutput(text + lineEnd);
        if (written)
            addToCounterAtFrame(counter, codepoints::count(text) + lineEnd.size(),
                                *m_form.frameClock());
    }
    if (wentOut)
        *wentOut = written;
    return std::nullopt;
}

void SendControls::showMessage(const Message &message)
{
    const QScopedValueRollback<bool> open(m_messageOpen, true);
    m_messenger.show(message);
}

void SendControls::onCommand7Click()
{
    if (m_form.command7()->text() != texts::kAutoSendCaption) {
        switchAutoSendOff();
        return;
    }
    const std::optional<int> periodMs = parsePeriodMs(m_form.text3()->text());
    if (!periodMs) {
        showMessage(invalidPeriodMessage());
        return;
    }
    m_form.command7()->setText(texts::kStopAutoSendCaption);
    QTimer *const timer = m_form.timer2();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(*periodMs);
    // A Qt timer with interval 0 fires on every pass of the event loop; a period of 0 means
    // that no send ever happens, so the timer stays idle.
    if (*periodMs > 0)
        timer->start();
    else
        timer->stop();
}

void SendControls::onTimer2()
{
    // Dropped, not queued, while a message box is up, whoever opened it: otherwise a short
    // period stacks one box on another faster than the user can reach the off button.
    if (m_messageOpen || QApplication::activeModalWidget())
        return;
    const std::optional<Message> refusal = trySend(lineEnd());
    if (!refusal)
        return;
    // The same refusal would come on every tick, so it is said once and the repetition ends.
    switchAutoSendOff();
    showMessage(*refusal);
}

void SendControls::onText2PasteCut()
{
    // Never a box over another.
    if (m_messageOpen || QApplication::activeModalWidget())
        return;
    showMessage(sendBoxFullMessage());
}

void SendControls::switchAutoSendOff()
{
    m_form.command7()->setText(texts::kAutoSendCaption);
    m_form.timer2()->stop();
}

} // namespace ostrel
