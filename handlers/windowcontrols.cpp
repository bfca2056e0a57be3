#include "handlers/windowcontrols.h"

#include "core/port/comm1.h"
#include "core/texts.h"
#include "form/counters.h"
#include "form/form1.h"
#include "widgets/frameclock.h"
#include "widgets/receive/receivebox.h"
#include "widgets/receive/receivewindow.h"
#include "widgets/sendbox.h"
#include "widgets/sendline.h"

#include <QAction>
#include <QMenu>
#include <QScreen>

namespace ostrel {

WindowControls::WindowControls(Form1 &form, Comm1 &comm, Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_comm(comm)
    , m_messenger(messenger)
{
    setObjectName(QStringLiteral("windowControls"));
    connect(form.text1(), &ReceiveBox::contextMenuAboutToShow, this,
            &WindowControls::onText1ContextMenu);
}

void WindowControls::onText1ContextMenu(QMenu *menu)
{
    QAction *open = menu->addAction(texts::kOpenReceiveWindowCaption);
    open->setObjectName(QStringLiteral("openReceiveWindow"));
    connect(open, &QAction::triggered, this, &WindowControls::openWindow);
}

void WindowControls::openWindow()
{
    if (!m_window) {
        m_window = createWindow();
        if (const QScreen *screen = m_form.screen())
            m_window->placeWithin(screen->availableGeometry(), m_form.size());
        emit windowOpened(m_window);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_window->setFocus(Qt::ActiveWindowFocusReason); // the send line, to type at once
}

ReceiveWindow *WindowControls::receiveWindow() const
{
    return m_window;
}

ReceiveWindow *WindowControls::createWindow()
{
    auto *sendBox = qobject_cast<SendBox *>(m_form.text2());
    Q_ASSERT(sendBox);
    // A window of its own beside the main one, gone with it.
    auto *window = new ReceiveWindow(*m_form.text1(), *sendBox, &m_form);
    ReceiveBox &view = *window->view();
    view.setMessenger(&m_messenger);
    // It repaints in the receive box's frames, while the clock lasts.
    FrameClock *clock = m_form.frameClock();
    view.setFrameClock(clock);
    connect(clock, &QObject::destroyed, &view, [&view] { view.setFrameClock(nullptr); });
    connect(&view, &ReceiveBox::textChanged, &view, [&view] { followEnd(view); });
    connect(&view, &ReceiveBox::contextMenuAboutToShow, this, &WindowControls::viewContextMenu);

    SendLine &line = *window->sendLine();
    line.setEncoding([this] { return m_comm.textEncoding(); });
    connect(&line, &SendLine::sendRequested, this,
            [this, &line](const QByteArray &bytes, qint64 counted) { send(line, bytes, counted); });
    return window;
}

void WindowControls::followEnd(ReceiveBox &view)
{
    // As the receive box follows its end: never taking the focus, and never while the user
    // reads back in this view, whatever the other does.
    if (!view.isReading())
        view.setCaretPosition(view.length());
}

void WindowControls::send(SendLine &line, const QByteArray &bytes, qint64 counted)
{
    // Said beside the line, never in a box: a shell's user types on.
    if (!m_comm.portOpen()) {
        line.refusePortClosed();
        return;
    }
    if (!m_comm.setOutput(bytes)) {
        line.refuse(m_comm.errorString());
        return;
    }
    addToCounterAtFrame(*m_form.label11(), counted, *m_form.frameClock());
}

} // namespace ostrel
