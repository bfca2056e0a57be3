#pragma once

#include "core/search/textmatch.h"

#include <QObject>

#include <memory>

class QThread;

namespace ostrel {

// One search at a time on a thread of its own, over a source that stays as it was for the
// search: the window stays responsive over gigabytes.
class TextSearch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kProgressIntervalMs = 100;

    explicit TextSearch(QObject *parent = nullptr);
    // Stops a search that still runs, and waits for it.
    ~TextSearch() override;

    // Stops a search still running, without its finished().
    void start(std::shared_ptr<const TextSource> source, const SearchQuery &query);
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }

signals:
    // Every kProgressIntervalMs while it runs.
    void progress(qint64 done, qint64 total);
    void finished(const ostrel::SearchResult &result);

private:
    struct Job;
    void timerEvent(QTimerEvent *event) override;
    void stopThread();
    void onDone(const std::shared_ptr<Job> &job);

    std::shared_ptr<Job> m_job;
    QThread *m_thread = nullptr;
    int m_timer = 0;
};

} // namespace ostrel
