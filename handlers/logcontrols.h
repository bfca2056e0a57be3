#pragma once

#include "core/files/runninglog.h"
#include "core/receivedinput.h"

#include <QObject>
#include <QString>

#include <functional>

class QMenu;

namespace ostrel {

class Form1;
class Messenger;

// The running log's entry in the receive box's menu, and its span: from the file the user
// picks until the entry is unchecked, the port is closed or the program ends. What is logged
// is each read's bytes as they came, whatever the box shows of them.
class LogControls : public QObject
{
    Q_OBJECT
public:
    LogControls(Form1 &form, Messenger &messenger, QObject *parent = nullptr);

    // Asks for the file to log to, given a suggested name; empty when the user declines.
    using PathChooser = std::function<QString(const QString &suggestedName)>;
    void setPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }

    bool isLogging() const { return m_log.isRunning(); }
    QString logPath() const { return m_log.path(); }

public slots:
    void onReceived(const ReceivedInput &input);
    // Adds the log's entry to a menu of the history's, the receive box's or another view's.
    void onText1ContextMenu(QMenu *menu);

private:
    void onLogToFileToggled(bool on);
    QString choosePath();
    void onPortControlsUsed();
    void stopLog();
    void reportFailure(const QString &path, const QString &reason);
    void report(const QString &text, const QString &path, const QString &reason);

    Form1 &m_form;
    Messenger &m_messenger;
    PathChooser m_choosePath;
    RunningLog m_log;
    bool m_portWasOpen = false; // as the port button's caption said at the last look
};

} // namespace ostrel
