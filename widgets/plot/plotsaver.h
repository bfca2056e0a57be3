#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace ostrel {

// Writes one of the plot's files on a thread of its own, through the program's one save path,
// so that a million rows never hold up the window. The writer gets everything it needs by
// value: a copy of the samples, a picture already drawn.
class PlotSaver : public QObject
{
    Q_OBJECT
public:
    // Writes the file's content to the device; false with the reason to give up.
    using Writer = std::function<bool(QIODevice &file, QString *reason)>;

    explicit PlotSaver(QObject *parent = nullptr);
    // A save still running when the saver goes, with the window, is left to end on its own:
    // the user asked for the file, and nothing here waits for it.
    ~PlotSaver() override = default;

    bool isSaving() const { return bool(m_job); }
    // Starts writing path; false, doing nothing, while another save runs.
    bool save(const QString &path, Writer write);

signals:
    // The save of path ended; the reason is empty when it succeeded.
    void finished(bool ok, const QString &path, const QString &reason);

private:
    struct Job;
    void done();

    std::shared_ptr<Job> m_job;
};

} // namespace ostrel
