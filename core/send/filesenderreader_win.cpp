/*
 * Reads through QFile and, on failure, words Qt's error string with fileReason.
 */
#include "core/files/systemreason.h"
#include "core/send/filesenderreader.h"

namespace ostrel {

qint64 readSome(QFile &file, char *data, qint64 max, QString *error)
{
    const qint64 got = file.read(data, max);
    if (got < 0)
        *error = fileReason(file.errorString());
    return got;
}

} // namespace ostrel
