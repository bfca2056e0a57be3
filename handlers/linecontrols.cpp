/*
 * Keeps the bar in step with the port: clicks go to the port, and the outputs shown afterwards are
 * read back from it. Opening or closing the port starts or stops the timer that polls the line
 * states. A refused click ends in a message only while the port is still open.
 */
#include "handlers/linecontrols.h"

#include "core/buildconfig.h"
#include "core/port/comm1.h"
#include "widgets/linebar.h"
#include "widgets/messages.h"

namespace ostrel {

LineControls::LineControls(LineBar &bar, Comm1 &comm, Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
    , m_comm(comm)
    , m_messenger(messenger)
{
    m_read.setInterval(kReadMs);
    connect(&m_read, &QTimer::timeout, this, &LineControls::readLines);
    connect(&comm, &Comm1::portOpenChanged, this, &LineControls::onPortOpenChanged);
    connect(&comm, &Comm1::breakEnded, this, [this] { m_bar.setBreakRunning(false); });
    connect(&bar, &LineBar::dtrClicked, this, &LineControls::onDtrClicked);
    connect(&bar, &LineBar::rtsClicked, this, &LineControls::onRtsClicked);
    connect(&bar, &LineBar::breakClicked, this, &LineControls::onBreakClicked);
    // A bar closed with its window before these controls go leaves nothing to show the port on.
    connect(&bar, &QObject::destroyed, this, [this] {
        // The timer and the port's signals both lead to m_bar, a plain reference that would
        // dangle, so both are cut.
        m_read.stop();
        disconnect(&m_comm, nullptr, this, nullptr);
    });
    // The signals tell only of later changes, so a break already running or a port already open is
    // picked up here.
    m_bar.setBreakRunning(comm.breakRunning());
    onPortOpenChanged(comm.portOpen());
}

void LineControls::onPortOpenChanged(bool open)
{
    m_bar.setPortOpen(open);
    if (open)
        m_read.start();
    else
        m_read.stop();
    // Done on closing too: with the timer stopped, this last reading replaces what the bar showed
    // while the port was open.
    showOutputs();
    readLines();
}

void LineControls::showOutputs()
{
    m_bar.setOutputs(m_comm.dataTerminalReady(), m_comm.requestToSend());
}

void LineControls::readLines()
{
    m_bar.setLineStates(m_comm.lineStates());
}

void LineControls::onDtrClicked(bool on)
{
    const bool took = m_comm.setDataTerminalReady(on);
    // Read back whether or not the port took the change, so that the bar shows the port's state
    // before any message appears.
    showOutputs();
    if (!took)
        refused(QStringLiteral("无法设置 DTR"));
}

void LineControls::onRtsClicked(bool on)
{
    const bool took = m_comm.setRequestToSend(on);
    showOutputs();
    if (!took)
        refused(QStringLiteral("无法设置 RTS"));
}

void LineControls::onBreakClicked()
{
    if (m_comm.breakRunning())
        return;
    if (m_comm.sendBreak()) {
        m_bar.setBreakRunning(true);
        return;
    }
    refused(QStringLiteral("无法发送中断"));
}

// The click happened on a closed port only if it closed just before; then there is nothing to say.
void LineControls::refused(const QString &text)
{
    if (!m_comm.portOpen())
        return;
    m_messenger.show({text, m_comm.lineErrorString(), QMessageBox::Warning,
                      QString::fromUtf8(buildconfig::kTitle)});
}

} // namespace ostrel
