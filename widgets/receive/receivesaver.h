#pragma once

#include "core/history/receivestore.h"
#include "widgets/messages.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QProgressDialog;
class QThread;
class QWidget;

namespace ostrel {

// Writes the receive history to a file the user picks, on a thread of its own, while data goes
// on arriving: a long save shows its progress with a way to stop it, and a failed one says why.
class ReceiveSaver : public QObject
{
    Q_OBJECT
public:
    // A save this long shows its progress.
    static constexpr qint64 kProgressUnits = 64 * 1024 * 1024;

    // Asks for the file to save to, given a suggested name; empty when the user declines.
    using PathChooser = std::function<QString(const QString &suggestedName)>;
    // Where the messages go, asked for when there is one to show.
    using MessengerSource = std::function<Messenger &()>;

    ReceiveSaver(QWidget *owner, MessengerSource messenger);
    ~ReceiveSaver() override;

    void setPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }
    bool isSaving() const { return m_thread != nullptr; }

    // Asks for a file and writes the snapshot to it as UTF-8, each line with its stamp when
    // stamps is true; nothing while a save runs.
    void save(ReceiveSnapshot snapshot, bool stamps = false);

signals:
    void finished(bool ok);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Job;

    QString choosePath() const;
    void showProgress();
    void done();

    QWidget *m_owner = nullptr;
    MessengerSource m_messenger;
    PathChooser m_choosePath;
    std::shared_ptr<Job> m_job;
    QThread *m_thread = nullptr;
    QProgressDialog *m_progress = nullptr;
    QBasicTimer m_progressTimer;
};

} // namespace ostrel
