#pragma once

#include <QString>

namespace ostrel {

// Why a file could not be opened or written, in the program's own Chinese for the errors a user
// meets, and the system's own text only for the rest. code is what qt_error_string takes: errno
// on Unix, a Win32 error on Windows.
QString systemReason(int code);

// The same for an errno value on every platform, as the spill file reports its failures.
QString errnoReason(int error);

// The same for a reason the system already put in words, as a QFile's errorString(): one of
// the table's is told in the program's words, anything else stays as it is.
QString fileReason(const QString &systemText);

} // namespace ostrel
