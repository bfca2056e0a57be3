#include "core/files/systemreason.h"
#include "core/send/filesenderreader.h"

#include <cerrno>
#include <unistd.h>

namespace ostrel {

// Qt's own read of a file goes on until it has all it was asked for, which a pipe that gives a
// little and then waits would hold back: one read of the descriptor hands on what there is.
qint64 readSome(QFile &file, char *data, qint64 max, QString *error)
{
    for (;;) {
        const ssize_t got = ::read(file.handle(), data, size_t(max));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            *error = errnoReason(errno);
            return -1;
        }
    }
}

} // namespace ostrel
