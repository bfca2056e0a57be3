/*
 * Creates the plot window on demand and passes it the reads and the display mode. The m_window
 * pointer turns null when the window is destroyed, so reads and mode changes test it first, and
 * the next openPlot builds a new one. Reads that arrive with no window are dropped, not kept for
 * later.
 */
#include "handlers/plotcontrols.h"

#include "core/port/comm1.h"
#include "core/receivedinput.h"
#include "form/form1.h"
#include "widgets/plot/plotwindow.h"
#include "widgets/receive/receivebox.h"

#include <QAction>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>

namespace ostrel {

PlotControls::PlotControls(Form1 &form, Comm1 &comm, Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_comm(comm)
    , m_messenger(messenger)
{
    setObjectName(QStringLiteral("plotControls"));
    connect(form.text1(), &ReceiveBox::contextMenuAboutToShow, this,
            &PlotControls::onText1ContextMenu);
    // One switch may toggle both buttons and run the slot twice; it reads the mode afresh each
    // time, so the repeat is harmless.
    connect(form.option1(), &QRadioButton::toggled, this, &PlotControls::onDisplayModeChanged);
    connect(form.option2(), &QRadioButton::toggled, this, &PlotControls::onDisplayModeChanged);
}

void PlotControls::onText1ContextMenu(QMenu *menu)
{
    menu->addSeparator();
    QAction *open = menu->addAction(QStringLiteral("波形图…"));
    open->setObjectName(QStringLiteral("openPlot"));
    connect(open, &QAction::triggered, this, &PlotControls::openPlot);
}

void PlotControls::openPlot()
{
    if (!m_window) {
        // A window of its own beside the main one, gone with it; closing it ends the plot.
        m_window = new PlotWindow(m_form.frameClock(), &m_form);
        m_window->setMessenger(&m_messenger);
        // A new window has missed every earlier toggle, so it gets the current mode before it is
        // shown.
        onDisplayModeChanged();
        if (const QScreen *screen = m_form.screen())
            m_window->placeWithin(screen->availableGeometry());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

PlotWindow *PlotControls::plotWindow() const
{
    return m_window;
}

void PlotControls::onDisplayModeChanged()
{
    if (m_window)
        m_window->setNeedsText(m_comm.inputMode() == Comm1::InputModeBinary);
}

void PlotControls::onReceived(const ReceivedInput &input)
{
    if (m_window)
        m_window->addReceived(input);
}

} // namespace ostrel
