#include "core/send/filesenderreader.h"

#include "core/files/systemreason.h"
#include "core/texts.h"

#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ostrel {

struct FileSenderReader::Shared
{
    mutable std::mutex mutex;
    std::condition_variable room;
    std::deque<QByteArray> chunks;
    Status status;
    bool stopped = false;
    std::function<void()> notify;

    // Under the lock, so that nothing is posted once the taker has let go.
    void tell()
    {
        if (notify)
            notify();
    }
};

namespace {

QString openFailure(const QString &path, const QFile &file)
{
    // Qt's own words for a folder name no errno, so the table would not know them.
    if (QFileInfo(path).isDir())
        return texts::kReasonIsAFolder;
    return fileReason(file.errorString());
}

// Waits for room ahead of the taker; false once the taker has let go.
bool waitForRoom(FileSenderReader::Shared &shared)
{
    std::unique_lock lock(shared.mutex);
    shared.room.wait(lock, [&] {
        return shared.stopped || shared.chunks.size() < std::size_t(FileSenderReader::kChunksAhead);
    });
    return !shared.stopped;
}

// One chunk into the queue, or the end, or the failure; false when reading is over.
bool readChunk(FileSenderReader::Shared &shared, QFile &file)
{
    QByteArray chunk(FileSenderReader::kChunkBytes, Qt::Uninitialized);
    QString error;
    const qint64 got = readSome(file, chunk.data(), chunk.size(), &error);
    std::lock_guard lock(shared.mutex);
    if (got < 0)
        shared.status.error = error;
    else if (got == 0)
        shared.status.atEnd = true;
    else {
        chunk.resize(got);
        shared.chunks.push_back(std::move(chunk));
    }
    shared.tell();
    return got > 0 && !shared.stopped;
}

void readFile(const std::shared_ptr<FileSenderReader::Shared> &shared, const QString &path)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    {
        std::lock_guard lock(shared->mutex);
        if (opened) {
            shared->status.opened = true;
            shared->status.size = file.isSequential() ? -1 : file.size();
        } else {
            shared->status.error = openFailure(path, file);
        }
        shared->tell();
        if (!opened || shared->stopped)
            return;
    }
    while (waitForRoom(*shared) && readChunk(*shared, file)) {
    }
}

} // namespace

FileSenderReader::FileSenderReader(const QString &path, std::function<void()> notify)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->notify = std::move(notify);
    std::thread([shared = m_shared, path] { readFile(shared, path); }).detach();
}

FileSenderReader::~FileSenderReader()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
        m_shared->notify = nullptr;
        m_shared->chunks.clear();
    }
    m_shared->room.notify_all();
}

FileSenderReader::Status FileSenderReader::take(QByteArray *chunk)
{
    chunk->clear();
    Status status;
    {
        std::lock_guard lock(m_shared->mutex);
        status = m_shared->status;
        if (m_shared->chunks.empty())
            return status;
        *chunk = std::move(m_shared->chunks.front());
        m_shared->chunks.pop_front();
    }
    m_shared->room.notify_one();
    return status;
}

} // namespace ostrel
