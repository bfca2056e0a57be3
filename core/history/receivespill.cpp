/*
 * Moves block data to the spill file and back. SpillWriter::write queues a block's data and run()
 * writes the jobs in order on a thread of its own, leaving the results for the owner to fetch with
 * takeDone(). SpillFile opens itself at the first write and leaves the actual input and output to
 * the platform's open, writeAt and readAt. readBlock returns a block's data from memory or from
 * the file. m_mutex guards the queue, the results and the flags, and is not held while the disk
 * works.
 */
#include "core/history/receivespill.h"

#include <algorithm>
#include <cerrno>

namespace ostrel {

std::shared_ptr<SpillFile> SpillFile::inDirectory(const QString &directory, const SpillHooks &hooks)
{
    std::shared_ptr<SpillFile> file(new SpillFile);
    file->m_directory = directory;
    file->m_hooks = hooks;
    return file;
}

std::shared_ptr<SpillFile> SpillFile::atPath(const QString &path, const SpillHooks &hooks)
{
    std::shared_ptr<SpillFile> file(new SpillFile);
    file->m_path = path;
    file->m_hooks = hooks;
    return file;
}

bool SpillFile::isOpen() const
{
    return m_ready;
}

int SpillFile::write(qint64 offset, const char *data, qint64 size)
{
    // open() sets m_opened even when it fails, so a failed file is not tried again and later
    // writes return the same error. These members have no lock: writes must come from one thread
    // at a time.
    if (!m_opened) {
        m_openError = open();
        m_ready = m_openError == 0;
    }
    if (m_openError)
        return m_openError;
    if (const int error = m_hooks.beforeWrite ? m_hooks.beforeWrite() : 0)
        return error;
    return writeAt(offset, data, size);
}

int SpillFile::read(qint64 offset, char *data, qint64 size) const
{
    if (const int error = m_hooks.beforeRead ? m_hooks.beforeRead() : 0)
        return error;
    return readAt(offset, data, size);
}

BlockData readBlock(const ReceiveBlock &b, const SpillFile *file, ReadTimesToo times)
{
    if (b.where != BlockWhere::Disk)
        return {b.bytes, b.utf16, 0, b.times.bytes()};
    BlockData data;
    char *into = nullptr;
    qint64 size = 0;
    if (b.kind == BlockKind::Utf16) {
        data.utf16 = QString(qsizetype(b.diskUnits), Qt::Uninitialized);
        into = reinterpret_cast<char *>(data.utf16.data());
        size = b.diskUnits * 2;
    } else {
        // Hex is counted in displayed units but stored as raw bytes.
        size = b.kind == BlockKind::Hex ? b.diskUnits / kHexUnitsPerByte : b.diskUnits;
        data.bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
        into = data.bytes.data();
    }
    // Without a file, the error also keeps the read of the times below from using the null
    // pointer.
    data.error = file ? file->read(b.diskOffset, into, size) : EBADF;
    // The times follow the data directly: 1000 UTF-16 units at offset 5000 end at 7000, where the
    // times begin.
    if (data.error == 0 && b.diskTimes > 0 && times == ReadTimesToo::Yes) {
        data.times = QByteArray(qsizetype(b.diskTimes), Qt::Uninitialized);
        data.error = file->read(b.diskOffset + size, data.times.data(), b.diskTimes);
    }
    if (data.error != 0)
        return BlockData{{}, {}, data.error, {}};
    return data;
}

SpillWriter::~SpillWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Waiting jobs are dropped; the join below waits just for the write under way.
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SpillWriter::write(std::shared_ptr<SpillFile> file, quint64 generation, quint64 id,
                        qint64 offset, const QByteArray &bytes, const QString &utf16,
                        const QByteArray &tail)
{
    {
        std::lock_guard lock(m_mutex);
        const qint64 heap = heapBytesOf(bytes, utf16, tail);
        m_heldBytes += heap;
        m_jobs.push_back(Job{std::move(file), generation, id, offset, bytes, utf16, tail, heap});
        // The thread starts with the first job, and run() then waits for this lock.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void SpillWriter::forgetBefore(quint64 generation)
{
    {
        std::lock_guard lock(m_mutex);
        // Raised before the queue is cleared, so that a write under way for an older generation is
        // not reported when it ends.
        m_oldestGeneration = generation;
    }
    forgetIf([generation](const Job &job) { return job.generation < generation; });
}

void SpillWriter::forget(quint64 generation, quint64 fromId, quint64 toId)
{
    // A write already taken from the queue goes on and is still reported.
    forgetIf([=](const Job &job) {
        return job.generation == generation && job.id >= fromId && job.id <= toId;
    });
}

void SpillWriter::forgetIf(const std::function<bool(const Job &)> &gone)
{
    std::deque<Job> forgotten; // freed once the lock is given back
    std::lock_guard lock(m_mutex);
    // Stable, so that the remaining writes keep their order.
    const auto kept = std::stable_partition(m_jobs.begin(), m_jobs.end(),
                                            [&](const Job &job) { return !gone(job); });
    for (auto it = kept; it != m_jobs.end(); ++it) {
        m_heldBytes -= it->heap;
        forgotten.push_back(std::move(*it));
    }
    m_jobs.erase(kept, m_jobs.end());
}

std::vector<SpillWriter::Done> SpillWriter::takeDone()
{
    std::vector<Done> done;
    std::lock_guard lock(m_mutex);
    done.swap(m_done);
    return done;
}

void SpillWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        const char *data = job.utf16.isNull()
                               ? job.bytes.constData()
                               : reinterpret_cast<const char *>(job.utf16.constData());
        const qint64 size = job.utf16.isNull() ? job.bytes.size() : qint64(job.utf16.size()) * 2;
        int error = job.file->write(job.offset, data, size);
        if (error == 0 && !job.tail.isEmpty())
            error = job.file->write(job.offset + size, job.tail.constData(), job.tail.size());
        const Done done{job.generation, job.id, error};
        // Possible without the lock because the counter is atomic.
        m_heldBytes -= job.heap;
        job = Job{}; // the data goes before the lock is taken again
        lock.lock();
        if (done.generation >= m_oldestGeneration)
            m_done.push_back(done);
    }
}

} // namespace ostrel
