#include "handlers/logcontrols.h"

#include "core/buildconfig.h"
#include "form/form1.h"
#include "widgets/aftermenu.h"
#include "widgets/combobox.h"
#include "widgets/messages.h"
#include "widgets/receive/receivebox.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>

namespace ostrel {

namespace {

// The port button's caption while the port is open, as the user asked it to be.
const QString kPortOpenCaption = QStringLiteral("关闭串口");

} // namespace

LogControls::LogControls(Form1 &form, Messenger &messenger, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_messenger(messenger)
{
    connect(form.text1(), &ReceiveBox::contextMenuAboutToShow, this,
            &LogControls::onText1ContextMenu);
    // Attached after the port controls, so their caption is up to date by the time these run.
    connect(form.command5(), &QPushButton::clicked, this, &LogControls::onPortControlsUsed);
    connect(form.combo1(), &QComboBox::activated, this, &LogControls::onPortControlsUsed);
    connect(&m_log, &RunningLog::failed, this, &LogControls::reportFailure);
}

void LogControls::onReceived(const ReceivedInput &input)
{
    m_log.append(input.freshBytes());
}

void LogControls::onText1ContextMenu(QMenu *menu)
{
    menu->addSeparator();
    const QString shown = QDir::toNativeSeparators(m_log.path());
    QAction *entry = menu->addAction(m_log.isRunning() ? QStringLiteral("记录到文件：%1").arg(shown)
                                                       : QStringLiteral("记录到文件…"));
    entry->setObjectName(QStringLiteral("logToFile"));
    entry->setCheckable(true);
    entry->setChecked(m_log.isRunning());
    // The file dialog, and a failure's box, wait for the menu to close.
    connectAfterMenu(entry, &QAction::toggled, this, &LogControls::onLogToFileToggled);
}

void LogControls::onLogToFileToggled(bool on)
{
    if (!on) {
        stopLog();
        return;
    }
    const QString path = choosePath();
    if (path.isEmpty())
        return;
    if (!m_log.start(path)) {
        report(QStringLiteral("无法记录到文件"), path, m_log.errorString());
        return;
    }
    m_portWasOpen = m_form.command5()->text() == kPortOpenCaption;
}

QString LogControls::choosePath()
{
    const QString suggested =
        QStringLiteral("接收日志-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    if (m_choosePath)
        return m_choosePath(suggested);
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The log appends to a file that is there, so there is nothing to confirm.
    return QFileDialog::getSaveFileName(m_form.text1(), QStringLiteral("记录到文件"),
                                        documents.filePath(suggested),
                                        QStringLiteral("文本文件 (*.txt);;所有文件 (*)"), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

// The caption is the port's state as the user set it: a device that went away leaves it open,
// and the log goes on when the device comes back.
void LogControls::onPortControlsUsed()
{
    const bool open = m_form.command5()->text() == kPortOpenCaption;
    if (m_portWasOpen && !open)
        stopLog();
    m_portWasOpen = open;
}

void LogControls::stopLog()
{
    const QString path = m_log.path();
    if (m_log.isRunning() && !m_log.stop())
        reportFailure(path, m_log.errorString());
}

void LogControls::reportFailure(const QString &path, const QString &reason)
{
    report(QStringLiteral("写入记录文件失败，记录已停止"), path, reason);
}

void LogControls::report(const QString &text, const QString &path, const QString &reason)
{
    m_messenger.show({text, QDir::toNativeSeparators(path) + QStringLiteral("：") + reason,
                      QMessageBox::Warning, QString::fromUtf8(buildconfig::kTitle)});
}

} // namespace ostrel
