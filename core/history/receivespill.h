#pragma once

#include "core/history/receiveblock.h"

#include <QByteArray>
#include <QString>
#ifndef Q_OS_UNIX
#include <QFile>
#endif

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

// For tests: called before each write to or read from a spill file, on the thread that makes
// it; a non-zero result fails that call with that error number, as a failing disk would.
struct SpillHooks
{
    std::function<int()> beforeWrite;
    std::function<int()> beforeRead;
};

// The private file that the receive history's older blocks move to. It is written only at its
// end and read anywhere, from any thread; on Unix it has no name from the moment it is opened,
// so nothing is left behind however the program ends.
class SpillFile
{
public:
    // In directory, a file of its own that nobody else can open; or, for tests, the file at
    // path itself, which stays where it is.
    static std::shared_ptr<SpillFile> inDirectory(const QString &directory,
                                                  const SpillHooks &hooks = {});
    static std::shared_ptr<SpillFile> atPath(const QString &path, const SpillHooks &hooks = {});
    ~SpillFile();
    SpillFile(const SpillFile &) = delete;
    SpillFile &operator=(const SpillFile &) = delete;

    // 0, or the system's error number; opens the file on first use.
    int write(qint64 offset, const char *data, qint64 size);
    // 0 when all of size bytes were read, else the system's error number.
    int read(qint64 offset, char *data, qint64 size) const;
    // Whether the file could be made; a file that could not is tried again only as a new one.
    bool isOpen() const;

private:
    SpillFile() = default;
    // The platform's part, in receivespill_unix.cpp or receivespill_win.cpp.
    int open();
    int writeAt(qint64 offset, const char *data, qint64 size);
    int readAt(qint64 offset, char *data, qint64 size) const;

    QString m_directory;
    QString m_path;
    SpillHooks m_hooks;
    int m_fd = -1;
    int m_openError = 0;
    bool m_opened = false;
    std::atomic<bool> m_ready{false}; // opened, as the owner's thread may ask
#ifndef Q_OS_UNIX
    mutable std::mutex m_mutex;
    std::unique_ptr<QFile> m_file;
#endif
};

// Writes blocks to a spill file on a thread of its own, so that a slow or stalled disk never
// holds up the thread that receives and paints. Its owner asks for what has been written.
class SpillWriter
{
public:
    struct Done
    {
        quint64 generation = 0;
        quint64 id = 0;
        int error = 0; // 0 when the block is on disk
    };

    SpillWriter() = default;
    ~SpillWriter();
    SpillWriter(const SpillWriter &) = delete;
    SpillWriter &operator=(const SpillWriter &) = delete;

    // Latin-1 or hex bytes, or UTF-16 text, and then tail right after them; shared, not copied.
    void write(std::shared_ptr<SpillFile> file, quint64 generation, quint64 id, qint64 offset,
               const QByteArray &bytes, const QString &utf16,
               const QByteArray &tail = QByteArray());
    // Forgets what waits to be written for generations before this one.
    void forgetBefore(quint64 generation);
    // Forgets what waits to be written for the blocks fromId to toId, its memory freed at once.
    void forget(quint64 generation, quint64 fromId, quint64 toId);
    // The data that the queue and the write under way hold, allocator overhead estimated.
    qint64 heldBytes() const { return m_heldBytes; }
    std::vector<Done> takeDone();

private:
    struct Job
    {
        std::shared_ptr<SpillFile> file;
        quint64 generation = 0;
        quint64 id = 0;
        qint64 offset = 0;
        QByteArray bytes;
        QString utf16;
        QByteArray tail;
        qint64 heap = 0;
    };

    void run();
    void forgetIf(const std::function<bool(const Job &)> &gone);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<Done> m_done;
    std::atomic<qint64> m_heldBytes{0};
    quint64 m_oldestGeneration = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

// The block's data from wherever it lies; nothing but the error when the file fails. A walk
// that has no use for the read times leaves them in the file.
enum class ReadTimesToo : bool { No, Yes };
BlockData readBlock(const ReceiveBlock &block, const SpillFile *file,
                    ReadTimesToo times = ReadTimesToo::Yes);

} // namespace ostrel
