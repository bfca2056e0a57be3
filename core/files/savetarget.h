#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

namespace ostrel {

// The file a save to path really writes: path itself, or the regular file its symbolic links
// lead to, so that the save replaces that file and keeps the links. False, with the reason,
// when path is something else that exists (a device, a FIFO, a socket, a folder), which a save
// must never replace.
[[nodiscard]] bool resolveSaveTarget(const QString &path, QString *target, QString *error);

// Passes every write on to another device whole: a short write is carried on until all of it
// is written or a call fails, and then the failure carries that call's own reason. Qt reports a
// short write as a failure with no reason, which the user would see as "Unknown error".
class WholeWriter : public QIODevice
{
public:
    explicit WholeWriter(QIODevice &target);
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    QIODevice &m_target;
};

// Writes a file as a whole through write, replacing it only when every byte is written: an
// existing file stays as it was on any failure. write returns false to give up, with the reason
// in its error (an empty reason for a cancel). The reasons come in the program's own words
// where it has them (systemReason).
[[nodiscard]] bool saveFileWhole(const QString &path,
                                 const std::function<bool(QIODevice &, QString *)> &write,
                                 QString *error);

} // namespace ostrel
