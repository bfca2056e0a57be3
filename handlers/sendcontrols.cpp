#include "handlers/sendcontrols.h"

#include "core/buildconfig.h"
#include "core/comm1.h"
#include "core/sendparsing.h"
#include "core/textcount.h"
#include "form/counters.h"
#include "form/form1.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTimer>

namespace ostrel {

namespace {

// The caption of the automatic send button is its state: this one means off.
const QString kAutoSendOffCaption = QStringLiteral("自动发送");
const QString kAutoSendOnCaption = QStringLiteral("关闭自动发送");

QString programTitle()
{
    return QString::fromUtf8(buildconfig::kTitle);
}

Message openPortMessage()
{
    return {QStringLiteral("请打开串口"), {}, QMessageBox::NoIcon, programTitle()};
}

Message invalidHexMessage()
{
    return {QStringLiteral("请输入00到FF之间的十六进制数"),
            QStringLiteral("十六进制发送一次发送一个字节：只写数字，不加0x前缀，例如 7F。"),
            QMessageBox::Warning, programTitle()};
}

Message invalidPeriodMessage()
{
    return {QStringLiteral("自动发送周期须为0到2147483647之间的整数毫秒"),
            {},
            QMessageBox::Warning,
            programTitle()};
}

} // namespace

SendControls::SendControls(Form1 &form, Comm1 &comm, Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_comm(comm)
    , m_messenger(messenger)
{
    connect(form.command6(), &QPushButton::clicked, this, &SendControls::send);
    connect(form.command4(), &QPushButton::clicked, this, [&form] { form.text2()->clear(); });
    connect(form.command7(), &QPushButton::clicked, this, &SendControls::onCommand7Click);
    connect(form.timer2(), &QTimer::timeout, this, &SendControls::onTimer2);
}

void SendControls::send()
{
    if (const std::optional<Message> refusal = trySend())
        showMessage(*refusal);
}

std::optional<Message> SendControls::trySend()
{
    if (!m_comm.portOpen())
        return openPortMessage();

    QLabel &counter = *m_form.label11();
    const QString text = m_form.text2()->text();
    if (m_form.option5()->isChecked()) {
        const std::optional<quint8> byte = parseHexByte(text);
        if (!byte)
            return invalidHexMessage();
        // One byte went out, so the counter grows by one, whatever the length of its text.
        if (m_comm.setOutput(QByteArray(1, char(*byte))))
            addToCounterAtFrame(counter, 1, *m_form.frameClock());
        return std::nullopt;
    }
    if (m_comm.setOutput(text))
        addToCounterAtFrame(counter, characterCount(text), *m_form.frameClock());
    return std::nullopt;
}

void SendControls::showMessage(const Message &message)
{
    const QScopedValueRollback<bool> open(m_messageOpen, true);
    m_messenger.show(message);
}

void SendControls::onCommand7Click()
{
    if (m_form.command7()->text() != kAutoSendOffCaption) {
        switchAutoSendOff();
        return;
    }
    const std::optional<int> periodMs = parsePeriodMs(m_form.text3()->text());
    if (!periodMs) {
        showMessage(invalidPeriodMessage());
        return;
    }
    m_form.command7()->setText(kAutoSendOnCaption);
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
    const std::optional<Message> refusal = trySend();
    if (!refusal)
        return;
    // The same refusal would come on every tick, so it is said once and the repetition ends.
    switchAutoSendOff();
    showMessage(*refusal);
}

void SendControls::switchAutoSendOff()
{
    m_form.command7()->setText(kAutoSendOffCaption);
    m_form.timer2()->stop();
}

} // namespace ostrel
