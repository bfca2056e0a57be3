/*
 * Runs findText on a worker thread and brings its result back to this object's thread as a queued
 * call. The thread, the progress timer and the Job belong to one search, and stopThread lets go of
 * all three together.
 */
#include "core/search/textsearch.h"

#include <QThread>
#include <QTimerEvent>

#include <utility>

namespace ostrel {

struct TextSearch::Job
{
    std::shared_ptr<const TextSource> source;
    SearchQuery query;
    SearchProgress progress;
    SearchResult result;
};

TextSearch::TextSearch(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<SearchResult>();
}

TextSearch::~TextSearch()
{
    cancel();
}

void TextSearch::start(std::shared_ptr<const TextSource> source, const SearchQuery &query)
{
    cancel();
    auto job = std::make_shared<Job>();
    job->source = std::move(source);
    job->query = query;
    m_job = job;
    m_thread = QThread::create([this, job] {
        job->result = findText(*job->source, job->query, &job->progress);
        QMetaObject::invokeMethod(
            this, [this, job] { onDone(job); }, Qt::QueuedConnection);
    });
    m_thread->start();
    m_timer = startTimer(kProgressIntervalMs);
}

void TextSearch::cancel()
{
    if (!m_job)
        return;
    m_job->progress.cancelled = true;
    stopThread();
}

void TextSearch::stopThread()
{
    if (m_timer)
        killTimer(std::exchange(m_timer, 0));
    if (m_thread) {
        // The worker uses `this` to post onDone, so the object must outlast it.
        m_thread->wait();
        delete std::exchange(m_thread, nullptr);
    }
    m_job.reset();
}

void TextSearch::onDone(const std::shared_ptr<Job> &job)
{
    // A search cancelled after posting still arrives here; m_job is then null or a newer job.
    if (job != m_job)
        return;
    // Before the signal, so that a slot may start the next search.
    stopThread();
    emit finished(job->result);
}

void TextSearch::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer || !m_job)
        return QObject::timerEvent(event);
    emit progress(m_job->progress.done, m_job->progress.total);
}

} // namespace ostrel
