/*
 * Runs one file send at a time from the bar's buttons: a click checks the port, asks for a path
 * and starts the sender. The sender's progressed and finished signals then drive the bar and the
 * counter. Both carry a running total, which m_counted turns into increments.
 */
#include "handlers/filesendcontrols.h"

#include "core/port/comm1.h"
#include "core/texts.h"
#include "form/counters.h"
#include "form/form1.h"
#include "widgets/filesendbar.h"

namespace ostrel {

FileSendControls::FileSendControls(FileSendBar &bar, Form1 &form, Comm1 &comm, Messenger &messenger,
                                   QObject *parent)
    : QObject(parent)
    , m_bar(&bar)
    , m_form(form)
    , m_comm(comm)
    , m_messenger(messenger)
    , m_sender(comm)
{
    connect(&bar, &FileSendBar::sendClicked, this, &FileSendControls::onSendClicked);
    connect(&bar, &FileSendBar::cancelClicked, &m_sender, &FileSender::cancel);
    connect(&bar, &QObject::destroyed, &m_sender, &FileSender::cancel);
    connect(&m_sender, &FileSender::progressed, this, &FileSendControls::onProgress);
    connect(&m_sender, &FileSender::finished, this, &FileSendControls::onFinished);
}

void FileSendControls::onSendClicked()
{
    if (!m_bar || m_sender.isSending())
        return;
    if (!m_comm.portOpen()) {
        m_messenger.show(
            {texts::kOpenPortFirstText, {}, QMessageBox::NoIcon, texts::programTitle()});
        return;
    }
    const QString path = m_bar->choosePath();
    // m_bar is a QPointer, so it reads null if the bar was destroyed while the path was being
    // chosen.
    if (path.isEmpty() || !m_bar)
        return;
    // Reset before start, so that bytes reported from within start are not measured against the
    // previous send's total.
    m_counted = 0;
    if (m_sender.start(path))
        m_bar->showSending();
}

void FileSendControls::onProgress(qint64 sent, qint64 total)
{
    count(sent);
    if (m_bar && m_sender.isSending())
        m_bar->showProgress(sent, total, m_sender.msecsLeft());
}

void FileSendControls::onFinished(FileSender::Outcome outcome, qint64 sent, const QString &reason)
{
    count(sent);
    if (m_bar)
        m_bar->showIdle();
    if (outcome != FileSender::Outcome::Failed)
        return;
    // After the port's signal that ended the send has returned: a modal box runs an event loop.
    const Message message{texts::fileSendStoppedText(sent), reason, QMessageBox::Warning,
                          texts::programTitle()};
    // With this as the context, Qt drops the queued call if the controls are destroyed first.
    QMetaObject::invokeMethod(
        this, [this, message] { m_messenger.show(message); }, Qt::QueuedConnection);
}

void FileSendControls::count(qint64 sent)
{
    // Adds only the growth: totals of 100, 250 and 250 add 100, 150 and nothing.
    if (sent <= m_counted)
        return;
    addToCounterAtFrame(*m_form.label11(), sent - m_counted, *m_form.frameClock());
    m_counted = sent;
}

} // namespace ostrel
