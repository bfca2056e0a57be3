/*
 * Saves a snapshot of the history on a worker thread, so that the window stays responsive. save()
 * takes a path, hands a shared Job to a new thread and returns; when the thread ends, done()
 * clears up, reports a failure and emits finished. The Job is all the two threads share: its
 * atomics carry progress out and a cancel in.
 */
#include "widgets/receive/receivesaver.h"

#include "core/files/savetarget.h"
#include "core/texts.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>

namespace ostrel {

namespace {

constexpr int kProgressIntervalMs = 100;
constexpr int kProgressSteps = 1000;

} // namespace

// What the thread works on, from a snapshot of the content.
struct ReceiveSaver::Job
{
    ReceiveSnapshot snapshot;
    QString path;
    bool stamps = false;
    std::atomic<qint64> done{0};
    std::atomic<bool> cancelled{false};
    bool ok = false; // these two are read once the thread has finished
    QString error;

    void run()
    {
        const auto progress = [this](qint64 units) {
            done = units;
            return !cancelled;
        };
        const auto write = [&](QIODevice &file, QString *reason) {
            // The second look at cancelled makes a cancel that arrives after the last progress
            // call count as a failed write too.
            return snapshot.writeUtf8(file, progress, reason, stamps) && !cancelled;
        };
        ok = saveFileWhole(path, write, &error);
    }
};

ReceiveSaver::ReceiveSaver(QWidget *owner, MessengerSource messenger)
    : QObject(owner)
    , m_owner(owner)
    , m_messenger(std::move(messenger))
{}

ReceiveSaver::~ReceiveSaver()
{
    // A running QThread must not be deleted, so the destructor asks the write to stop and blocks
    // until it has.
    if (m_thread) {
        m_job->cancelled = true;
        m_thread->wait();
        delete m_thread;
    }
}

QString ReceiveSaver::choosePath() const
{
    const QString suggested =
        QStringLiteral("接收-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    if (m_choosePath)
        return m_choosePath(suggested);
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return QFileDialog::getSaveFileName(m_owner, QStringLiteral("保存到文件"),
                                        documents.filePath(suggested),
                                        QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
}

void ReceiveSaver::save(ReceiveSnapshot snapshot, bool stamps)
{
    if (m_thread)
        return;
    auto job = std::make_shared<Job>();
    job->snapshot = std::move(snapshot);
    job->stamps = stamps;
    // An empty path ends the save here, with no finished signal.
    job->path = choosePath();
    // The question runs an event loop, in which another save may have begun.
    if (job->path.isEmpty() || m_thread)
        return;
    m_job = job;
    // The lambda's own share keeps the job alive throughout run(), whatever becomes of m_job.
    m_thread = QThread::create([job] { job->run(); });
    connect(m_thread, &QThread::finished, this, &ReceiveSaver::done);
    if (job->snapshot.length() > kProgressUnits)
        showProgress();
    m_thread->start();
}

void ReceiveSaver::showProgress()
{
    m_progress = new QProgressDialog(QStringLiteral("正在保存到文件…"), QStringLiteral("取消"), 0,
                                     kProgressSteps, m_owner);
    m_progress->setWindowTitle(texts::programTitle());
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
    // Left on, these two would reset and hide the dialog at its last step, while the thread may
    // still be running.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    const std::shared_ptr<Job> job = m_job;
    // Holds the job itself, since done() empties m_job.
    connect(m_progress, &QProgressDialog::canceled, this, [job] { job->cancelled = true; });
    m_progress->show();
    m_progressTimer.start(kProgressIntervalMs, this);
}

void ReceiveSaver::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_progressTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (m_progress && m_job) {
        const qint64 total = std::max<qint64>(1, m_job->snapshot.length());
        // Multiplied first, as a 64-bit value, because dividing first would give 0 until the end:
        // 50,000,000 of 200,000,000 units gives 250 steps.
        m_progress->setValue(int(m_job->done * kProgressSteps / total));
    }
}

void ReceiveSaver::done()
{
    // finished is emitted just before the thread has really ended, hence the wait before the
    // delete.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_progressTimer.stop();
    if (m_progress) {
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    // With m_thread and m_job both cleared by now, a slot connected to finished can start another
    // save.
    const std::shared_ptr<Job> job = std::move(m_job);
    if (!job->ok && !job->cancelled) {
        m_messenger().show(
            Message{QStringLiteral("无法保存到文件"),
                    QDir::toNativeSeparators(job->path) + QStringLiteral("：") + job->error,
                    QMessageBox::Warning, texts::programTitle()});
    }
    emit finished(job->ok);
}

} // namespace ostrel
