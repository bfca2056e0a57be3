#pragma once

#include "core/send/filesender.h"
#include "widgets/messages.h"

#include <QObject>
#include <QPointer>

namespace ostrel {

class Comm1;
class FileSendBar;
class Form1;

// The file send bar: 发送文件… asks for a file and sends it through the port, the send counter
// counts its bytes as they go, and a send that stops short says how many went.
class FileSendControls : public QObject
{
    Q_OBJECT
public:
    // A send still running when the bar goes is cancelled.
    FileSendControls(FileSendBar &bar, Form1 &form, Comm1 &comm, Messenger &messenger,
                     QObject *parent = nullptr);

    const FileSender &sender() const { return m_sender; }

private:
    void onSendClicked();
    void onProgress(qint64 sent, qint64 total);
    void onFinished(FileSender::Outcome outcome, qint64 sent, const QString &reason);
    void count(qint64 sent);

    QPointer<FileSendBar> m_bar;
    Form1 &m_form;
    Comm1 &m_comm;
    Messenger &m_messenger;
    FileSender m_sender;
    qint64 m_counted = 0; // of this send, already in the send counter
};

} // namespace ostrel
