#include "widgets/plot/plotsaver.h"

#include "core/files/savetarget.h"

#include <QThread>

namespace ostrel {

// What the thread works on. Its result is read once the thread has finished.
struct PlotSaver::Job
{
    QString path;
    Writer write;
    bool ok = false;
    QString error;

    void run() { ok = saveFileWhole(path, write, &error); }
};

PlotSaver::PlotSaver(QObject *parent)
    : QObject(parent)
{}

bool PlotSaver::save(const QString &path, Writer write)
{
    if (m_job)
        return false;
    auto job = std::make_shared<Job>();
    job->path = path;
    job->write = std::move(write);
    m_job = job;
    // The thread's function holds the job, so what it writes from lives until the thread object
    // goes, on this thread, after it has finished: also when this saver has gone before it.
    QThread *thread = QThread::create([job] { job->run(); });
    connect(thread, &QThread::finished, this, &PlotSaver::done);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

void PlotSaver::done()
{
    const std::shared_ptr<Job> job = std::move(m_job);
    emit finished(job->ok, job->path, job->ok ? QString() : job->error);
}

} // namespace ostrel
