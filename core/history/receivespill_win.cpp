/*
 * Keeps a SpillFile in a QFile, or in a QTemporaryFile that deletes itself when destroyed. Seek
 * and transfer are two steps on one shared position, so a mutex holds them together and reads and
 * writes take turns.
 */
#include "core/history/receivespill.h"

#include <QDir>
#include <QTemporaryFile>

#include <cerrno>

namespace ostrel {

SpillFile::~SpillFile() = default;

int SpillFile::open()
{
    m_opened = true;
    if (!m_path.isEmpty()) {
        m_file = std::make_unique<QFile>(m_path);
    } else {
        if (!QDir().mkpath(m_directory))
            return EACCES;
        auto temporary =
            std::make_unique<QTemporaryFile>(m_directory + QStringLiteral("/receive-XXXXXX"));
        temporary->setAutoRemove(true);
        m_file = std::move(temporary);
    }
    // QTemporaryFile's open() without a mode makes the file from the name pattern; QFile does not
    // have it, hence the cast.
    const bool ok = m_path.isEmpty() ? static_cast<QTemporaryFile *>(m_file.get())->open()
                                     : m_file->open(QIODevice::ReadWrite);
    if (!ok) {
        // Null makes readAt return EIO.
        m_file.reset();
        return EACCES;
    }
    return 0;
}

int SpillFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    std::lock_guard lock(m_mutex);
    if (!m_file->seek(offset) || m_file->write(data, size) != size)
        return m_file->error() == QFileDevice::ResourceError ? ENOSPC : EIO;
    return 0;
}

int SpillFile::readAt(qint64 offset, char *data, qint64 size) const
{
    std::lock_guard lock(m_mutex);
    return m_file && m_file->seek(offset) && m_file->read(data, size) == size ? 0 : EIO;
}

} // namespace ostrel
