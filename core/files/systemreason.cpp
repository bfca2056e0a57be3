/*
 * Turns error codes and system messages into the words a user reads. One table, built for the
 * platform, pairs codes with texts: systemReason searches it by code, and fileReason by the
 * system's wording of each code, for callers that hold only a message. What the table lacks keeps
 * the system's own text. errnoReason uses the table only where it is keyed by errno.
 */
#include "core/files/systemreason.h"

#include "core/texts.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ostrel {

namespace {

struct Reason
{
    int code;
    // The address, not a copy, so building the table does not depend on the texts being
    // constructed first.
    const QString *text;
};

// The errors opening or writing a file meets, each in the words a user reads.
const Reason kReasons[] = {
#ifdef Q_OS_WIN
    {ERROR_ACCESS_DENIED, &texts::kReasonNoPermission},
    {ERROR_NETWORK_ACCESS_DENIED, &texts::kReasonNoPermission},
    {ERROR_WRITE_PROTECT, &texts::kReasonReadOnly},
    {ERROR_DISK_FULL, &texts::kReasonDiskFull},
    {ERROR_HANDLE_DISK_FULL, &texts::kReasonDiskFull},
    {ERROR_FILE_NOT_FOUND, &texts::kReasonNotFound},
    {ERROR_PATH_NOT_FOUND, &texts::kReasonNotFound},
    {ERROR_BAD_NETPATH, &texts::kReasonNotFound},
    {ERROR_DIRECTORY, &texts::kReasonNotAFolder},
    {ERROR_SHARING_VIOLATION, &texts::kReasonInUse},
    {ERROR_LOCK_VIOLATION, &texts::kReasonInUse},
    {ERROR_BROKEN_PIPE, &texts::kReasonReaderGone},
    {ERROR_NO_DATA, &texts::kReasonReaderGone},
    {ERROR_PIPE_BUSY, &texts::kReasonBusy},
    {ERROR_BUSY, &texts::kReasonBusy},
    {ERROR_NOT_READY, &texts::kReasonNotReady},
    {ERROR_IO_DEVICE, &texts::kReasonIoError},
    {ERROR_CRC, &texts::kReasonIoError},
    {ERROR_NETNAME_DELETED, &texts::kReasonConnectionLost},
    {ERROR_UNEXP_NET_ERR, &texts::kReasonConnectionLost},
    {ERROR_FILE_TOO_LARGE, &texts::kReasonTooLarge},
    {ERROR_FILENAME_EXCED_RANGE, &texts::kReasonNameTooLong},
    {ERROR_INVALID_NAME, &texts::kReasonBadName},
    {ERROR_TOO_MANY_OPEN_FILES, &texts::kReasonTooManyOpen},
#else
    {EACCES, &texts::kReasonNoPermission},
    {EPERM, &texts::kReasonNotAllowed},
    {EROFS, &texts::kReasonReadOnly},
    {ENOSPC, &texts::kReasonDiskFull},
#ifdef EDQUOT
    {EDQUOT, &texts::kReasonQuota},
#endif
    {ENOENT, &texts::kReasonNotFound},
    {ENOTDIR, &texts::kReasonNotAFolder},
    {EISDIR, &texts::kReasonIsAFolder},
    // Opening a FIFO without waiting: nothing holds its other end.
    {ENXIO, &texts::kReasonNoReader},
    {EPIPE, &texts::kReasonReaderGone},
    {EIO, &texts::kReasonIoError},
    {EFBIG, &texts::kReasonTooLarge},
    {ENAMETOOLONG, &texts::kReasonNameTooLong},
    {EBUSY, &texts::kReasonBusy},
    {ETXTBSY, &texts::kReasonInUse},
    {ELOOP, &texts::kReasonLinkLoop},
    {EMFILE, &texts::kReasonTooManyOpen},
    {ENFILE, &texts::kReasonTooManyOpen},
#endif
};

} // namespace

QString systemReason(int code)
{
    for (const Reason &reason : kReasons) {
        if (reason.code == code)
            return *reason.text;
    }
    return qt_error_string(code);
}

QString errnoReason(int error)
{
#ifdef Q_OS_WIN
    // Windows' own codes are another numbering; these are what the spill file reports there.
    switch (error) {
    // EIO is 5, and 5 in the Win32 table is ERROR_ACCESS_DENIED: through systemReason, an I/O
    // error would read as a missing permission.
    case EIO:
        return texts::kReasonIoError;
    case ENOSPC:
        return texts::kReasonDiskFull;
    case EACCES:
        return texts::kReasonNoPermission;
    default:
        // qt_error_string would take the number for a Win32 code, so the C library words it.
        return QString::fromLocal8Bit(std::strerror(error));
    }
#else
    return systemReason(error);
#endif
}

QString fileReason(const QString &systemText)
{
    // Qt words a failure with qt_error_string of the call's error, so the same words find it.
    for (const Reason &reason : kReasons) {
        // The whole text must match: on Unix the bare message for ENOSPC gives kReasonDiskFull,
        // while the same message with a file name in front finds no row.
        if (qt_error_string(reason.code) == systemText)
            return *reason.text;
    }
    // saveFileWhole relies on this to pass on a reason its write callback worded itself.
    return systemText;
}

} // namespace ostrel
