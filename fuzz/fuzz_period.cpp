// The automatic send period: whole milliseconds that fit the timer.
#include "core/send/sendparsing.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString digits = text.trimmed();

    bool onlyDigits = !digits.isEmpty();
    for (QChar c : digits)
        onlyDigits = onlyDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // Leading zeros go first, so that the length test below counts significant digits only; the
    // size guard keeps one digit, so "000" becomes "0".
    QString significant = digits;
    while (significant.size() > 1 && significant.startsWith(QLatin1Char('0')))
        significant.remove(0, 1);
    bool ok = false;
    // Twelve digits fit a qlonglong. Anything longer exceeds int's maximum, 2147483647, so it
    // skips the conversion, leaves ok false and counts as invalid.
    const qlonglong value = significant.size() <= 12 ? significant.toLongLong(&ok) : -1;
    const bool valid = onlyDigits && ok && value <= std::numeric_limits<int>::max();

    const std::optional<int> period = parsePeriodMs(text);
    if (period.has_value() != valid)
        std::abort();
    if (period && *period != value)
        std::abort();
    return 0;
}
