/*
 * Turns typed send settings into numbers and a line end choice into its characters. Both parsers
 * leave digit and range checks to parseDigits and pass its refusal on as nullopt.
 */
#include "core/send/sendparsing.h"

#include "core/text/digits.h"

#include <limits>

namespace ostrel {

std::optional<quint8> parseHexByte(QStringView text)
{
    constexpr qint64 kMaxByte = 0xFF;
    const std::optional<qint64> value = parseDigits(text, 16, kMaxByte);
    if (!value)
        return std::nullopt;
    // The bound has already refused anything above 255, so the narrowing loses nothing.
    return quint8(*value);
}

std::optional<int> parsePeriodMs(QStringView text)
{
    // Only outer blanks are trimmed: " 12 " gives 12, "1 2" is refused.
    const std::optional<qint64> value =
        parseDigits(text.trimmed(), 10, std::numeric_limits<int>::max());
    if (!value)
        return std::nullopt;
    return int(*value);
}

} // namespace ostrel

namespace ostrel {

QString lineEndText(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::None:
        return {};
    case LineEnd::Cr:
        return QStringLiteral("\r");
    case LineEnd::Lf:
        return QStringLiteral("\n");
    case LineEnd::CrLf:
        return QStringLiteral("\r\n");
    }
    return {};
}

} // namespace ostrel
