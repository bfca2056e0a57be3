#include "core/files/savetarget.h"

#include "core/files/systemreason.h"
#include "core/texts.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace ostrel {
namespace {

// As many links as the system itself follows before it gives up on a loop.
constexpr int kMaxLinkHops = 40;

// Why the file beside target that a save writes first could not be made. A folder that takes no
// new file at all (/proc) makes the system say that no such file exists, about a file the user
// was just asked to replace: that reason is replaced by the real one.
QString openFailure(const QSaveFile &file, const QString &target)
{
    const QFileInfo info(target);
    if (info.exists() && info.dir().exists()
        && file.errorString() == QString::fromLocal8Bit(std::strerror(ENOENT)))
        return texts::kNoNewFileReason;
    return fileReason(file.errorString());
}

} // namespace

bool resolveSaveTarget(const QString &path, QString *target, QString *error)
{
    QString current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const QFileInfo info(current);
        if (info.isSymbolicLink()) {
            current = info.symLinkTarget();
            continue;
        }
        if (info.exists() && !info.isFile()) {
            *error = texts::kNotRegularFileReason;
            return false;
        }
        *target = current;
        return true;
    }
    *error = systemReason(ELOOP);
    return false;
}

WholeWriter::WholeWriter(QIODevice &target)
    : m_target(target)
{
    setOpenMode(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 WholeWriter::writeData(const char *data, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 written = m_target.write(data + done, length - done);
        if (written <= 0) {
            setErrorString(m_target.errorString());
            return -1;
        }
        done += written;
    }
    return done;
}

bool saveFileWhole(const QString &path, const std::function<bool(QIODevice &, QString *)> &write,
                   QString *error)
{
    error->clear();
    QString target;
    if (!resolveSaveTarget(path, &target, error))
        return false;
    QSaveFile file(target);
    // Unbuffered, so that each write reaches the system at once and a failure is the call's own,
    // not a later flush's that has lost the reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = openFailure(file, target);
        return false;
    }
    WholeWriter whole(file);
    if (!write(whole, error)) {
        file.cancelWriting();
        *error = fileReason(*error);
        return false;
    }
    if (!file.commit()) {
        *error = fileReason(file.errorString());
        return false;
    }
    return true;
}

} // namespace ostrel
