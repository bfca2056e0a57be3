#include "core/sendparsing.h"

#include <limits>

namespace ostrel {

namespace {

// Only ASCII digits count: QChar::isDigit() would also take full-width and other scripts' digits.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Digits alone, in the given base, up to `max`; leading zeros may make the text any length.
std::optional<qint64> parseNumber(QStringView text, int base, qint64 max)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Checked at each digit, so the value never grows past max * base.
        if (value > max)
            return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<quint8> parseHexByte(QStringView text)
{
    constexpr qint64 kMaxByte = 0xFF;
    const std::optional<qint64> value = parseNumber(text, 16, kMaxByte);
    if (!value)
        return std::nullopt;
    return quint8(*value);
}

std::optional<int> parsePeriodMs(QStringView text)
{
    const std::optional<qint64> value =
        parseNumber(text.trimmed(), 10, std::numeric_limits<int>::max());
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
