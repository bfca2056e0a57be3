#include "handlers/quicksendcontrols.h"

#include "core/port/comm1.h"
#include "core/texts.h"
#include "form/counters.h"
#include "form/form1.h"
#include "widgets/quicksendpanel.h"

namespace ostrel {

QuickSendControls::QuickSendControls(QuickSendPanel &panel, Form1 &form, Comm1 &comm,
                                     Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_form(form)
    , m_comm(comm)
{
    panel.setMessenger(&messenger);
    // The encoding the port is in at each send, as the send box's text goes out in it.
    panel.setEncoding([this] { return m_comm.textEncoding(); });
    connect(&panel, &QuickSendPanel::sendRequested, this, &QuickSendControls::send);
}

void QuickSendControls::send(const QByteArray &bytes, qint64 counted)
{
    if (!m_comm.portOpen()) {
        m_panel.refuse(texts::kOpenPortFirstText);
        return;
    }
    if (!m_comm.setOutput(bytes)) {
        // What waits for the line is the user's to see; any other failed write is silent, as
        // the send box's is.
        if (m_comm.error() == Comm1::OutputFullError)
            m_panel.refuse(texts::kOutputFullText);
        return;
    }
    addToCounterAtFrame(*m_form.label11(), counted, *m_form.frameClock());
}

} // namespace ostrel
