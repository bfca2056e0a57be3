#include "app/terminal.h"

#include "core/port/comm1.h"
#include "core/send/quicksend.h"
#include "core/texts.h"
#include "form/form1.h"
#include "handlers/boardcommands.h"
#include "handlers/countercontrols.h"
#include "handlers/filesendcontrols.h"
#include "handlers/linecontrols.h"
#include "handlers/logcontrols.h"
#include "handlers/plotcontrols.h"
#include "handlers/portcontrols.h"
#include "handlers/quicksendcontrols.h"
#include "handlers/receivehandlers.h"
#include "handlers/sendcontrols.h"
#include "handlers/windowcontrols.h"
#include "widgets/combobox.h"
#include "widgets/filesendbar.h"
#include "widgets/linebar.h"
#include "widgets/messages.h"
#include "widgets/quicksendpanel.h"
#include "widgets/receive/receivebox.h"
#include "widgets/receive/receivewindow.h"
#include "widgets/shape.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace ostrel {

namespace {

// The bars of the large window, each wired by its own handler, made anew with each window: the
// serial lines, a file to send, and the saved commands. The window is gone when closed, so the
// saved commands are kept here for the next one (the program keeps them for this run only).
void addWindowBars(ReceiveWindow &window, Form1 &form, Comm1 &comm, Messenger &messenger,
                   const std::shared_ptr<QList<QuickSendEntry>> &savedCommands)
{
    // The lines and the file share a row: each is short.
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *lines = new LineBar;
    rowLayout->addWidget(lines);
    rowLayout->addSpacing(lines->fontMetrics().averageCharWidth() * 4);
    auto *file = new FileSendBar;
    rowLayout->addWidget(file, 1);
    window.addBar(row);
    new LineControls(*lines, comm, messenger, lines);
    new FileSendControls(*file, form, comm, messenger, file);

    auto *commands = new QuickSendPanel;
    window.addBar(commands);
    new QuickSendControls(*commands, form, comm, messenger, commands);
    (void)commands->setEntries(*savedCommands);
    QObject::connect(commands, &QuickSendPanel::entriesChanged, commands,
                     [commands, savedCommands] { *savedCommands = commands->list().entries(); });
}

void addBarsToEachWindow(WindowControls &windows, Form1 &form, Comm1 &comm, Messenger &messenger)
{
    QObject::connect(&windows, &WindowControls::windowOpened, &form,
                     [&form, &comm, &messenger,
                      saved = std::make_shared<QList<QuickSendEntry>>()](ReceiveWindow *window) {
                         addWindowBars(*window, form, comm, messenger, saved);
                     });
}

} // namespace

Terminal::Terminal(TerminalSeams seams)
    : m_form(std::make_unique<Form1>())
{
    Messenger *messenger = seams.messenger;
    if (!messenger) {
        m_dialogs = std::make_unique<DialogMessenger>(m_form.get());
        messenger = m_dialogs.get();
    }
    // Given to the receive handlers as it came, so that their stamps read the system's clock
    // directly unless a test sets the time.
    Clock receiveClock = seams.clock;
    Clock clock = seams.clock ? std::move(seams.clock) : Clock(&QDateTime::currentDateTime);

    Comm1Options options;
    if (seams.portResolver)
        options.portResolver = std::move(seams.portResolver);
    m_comm = new Comm1(std::move(options), m_form.get());
    m_comm->setObjectName(QStringLiteral("Comm1"));

    // Attached before start-up, whose selections raise the port-choice and display-mode
    // handlers.
    Form1 &form = *m_form;
    new CounterControls(form, &form);
    m_portControls = new PortControls(form, *m_comm, *messenger, &form);
    form.text1()->setMessenger(messenger);
    auto *receiveHandlers = new ReceiveHandlers(form, *m_comm, std::move(receiveClock), &form);
    auto *logControls = new LogControls(form, *messenger, &form);
    QObject::connect(receiveHandlers, &ReceiveHandlers::received, logControls,
                     &LogControls::onReceived);
    // After the receive handlers: the plot reads back the display mode they set.
    auto *plotControls = new PlotControls(form, *m_comm, *messenger, &form);
    QObject::connect(receiveHandlers, &ReceiveHandlers::received, plotControls,
                     &PlotControls::onReceived);
    // After the plot's, so that its entry follows 波形图… in the receive box's menu; the
    // window's view gets the same entries as the box, from the same handlers.
    auto *windowControls = new WindowControls(form, *m_comm, *messenger, &form);
    QObject::connect(windowControls, &WindowControls::viewContextMenu, receiveHandlers,
                     &ReceiveHandlers::onText1ContextMenu);
    QObject::connect(windowControls, &WindowControls::viewContextMenu, logControls,
                     &LogControls::onText1ContextMenu);
    QObject::connect(windowControls, &WindowControls::viewContextMenu, plotControls,
                     &PlotControls::onText1ContextMenu);
    addBarsToEachWindow(*windowControls, form, *m_comm, *messenger);
    auto *sendControls = new SendControls(form, *m_comm, *messenger, &form);
    new BoardCommands(
        form, [sendControls] { sendControls->send(); }, std::move(clock), &form);

    startUp();
}

Terminal::~Terminal()
{
    // The large window's bars go before the port they work on: their handlers let go of it, and
    // a file still being sent stops, as when the window is closed.
    qDeleteAll(m_form->findChildren<ReceiveWindow *>(Qt::FindDirectChildrenOnly));
    // The port goes next, and deaf. Closing it can still report: a device that has gone
    // answers with errors, and what it had sent comes with them. The window would destroy the
    // controls those reports land in before its later children, the port among them.
    m_comm->disconnect();
    delete m_comm;
}

void Terminal::startUp()
{
    Form1 &form = *m_form;
    if (m_comm->portOpen())
        (void)m_comm->setPortOpen(false);

    ComboBox *const ports = form.combo1();
    for (int n = 1; n <= 16; ++n)
        ports->addItem(QStringLiteral("COM%1").arg(n));
    ports->setCurrentIndex(0);
    emit ports->activated(0); // a selection by the program counts as a pick
    (void)m_comm->setCommPort(ports->currentIndex() + 1);
    (void)m_comm->setSettings(QStringLiteral("9600,n,8,1"));
    form.command5()->setText(texts::kOpenPortCaption);
    form.shape1()->setFillColor(colorFromBgr(kPortClosedFill));
    form.option2()->setChecked(true);
    form.option3()->setChecked(true);

    const auto fill = [](ComboBox *box, const QStringList &entries) {
        // The edit field keeps its layout text, and no entry is selected.
        const QString shown = box->currentText();
        box->addItems(entries);
        box->setCurrentIndex(-1);
        box->setEditText(shown);
    };
    fill(form.combo2(),
         {QStringLiteral("256000"), QStringLiteral("128000"), QStringLiteral("115200"),
          QStringLiteral("57600"), QStringLiteral("38400"), QStringLiteral("28800"),
          QStringLiteral("19200"), QStringLiteral("9600"), QStringLiteral("4800"),
          QStringLiteral("2400"), QStringLiteral("1200"), QStringLiteral("600")});
    fill(form.combo3(),
         {QStringLiteral("无None"), QStringLiteral("奇Odd"), QStringLiteral("偶Even")});
    fill(form.combo4(), {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                         QStringLiteral("7"), QStringLiteral("8")});
    fill(form.combo5(), {QStringLiteral("1"), QStringLiteral("2")});

    m_portControls->refreshPortTooltips();
}

void Terminal::show()
{
    m_form->show();
    m_form->activateWindow();
    m_form->command1()->setFocus(Qt::OtherFocusReason);
    m_form->timer1()->start();
}

} // namespace ostrel
