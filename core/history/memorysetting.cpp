/*
 * Turns the text of a setting into a budget in bytes. The parsing never touches the environment
 * and hands its complaint back as text; the other function reads the variable, passes it on and
 * prints the complaint at most once in a process.
 */
#include "core/history/memorysetting.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>

namespace ostrel {
namespace {

constexpr qint64 kBytesPerMib = 1024 * 1024;
constexpr char kVariable[] = "OSTREL_RECEIVE_MEMORY_MIB";

} // namespace

qint64 memoryBudgetBytes(QStringView text, qint64 defaultBytes, QString *warning)
{
    warning->clear();
    if (text.isEmpty())
        return defaultBytes;
    // Digits only: no sign, no spaces, no 0x, which toLongLong would each take.
    const bool digits =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    // Digits too many for a qint64 leave ok false, so they are refused just as 0 is. "512" passes
    // and gives 512 * 1048576 = 536870912 bytes.
    const qint64 mib = digits ? text.toLongLong(&ok) : 0;
    if (ok && mib >= kMinMemoryBudgetMib && mib <= kMaxMemoryBudgetMib)
        return mib * kBytesPerMib;
    *warning = QStringLiteral("%1=\"%2\" is not a whole number of MiB from %3 to %4; using %5 MiB")
                   .arg(QLatin1String(kVariable), text.toString())
                   .arg(kMinMemoryBudgetMib)
                   .arg(kMaxMemoryBudgetMib)
                   .arg(defaultBytes / kBytesPerMib);
    return defaultBytes;
}

qint64 memoryBudgetFromEnvironment(qint64 defaultBytes)
{
    static std::atomic<bool> warned{false};
    QString warning;
    const qint64 bytes = memoryBudgetBytes(qEnvironmentVariable(kVariable), defaultBytes, &warning);
    // exchange tests and sets in one step, so of two threads with a bad setting only one prints.
    if (!warning.isEmpty() && !warned.exchange(true))
        qWarning("ostrel-terminal: %s", qPrintable(warning));
    return bytes;
}

} // namespace ostrel
