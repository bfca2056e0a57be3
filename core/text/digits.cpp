/*
 * Reads unsigned numbers from text, refusing the whole text at the first bad character or once the
 * value passes the bound.
 */
#include "core/text/digits.h"

namespace ostrel {

int digitValue(QChar c)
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

std::optional<qint64> parseDigits(QStringView text, int base, qint64 max)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        const int digit = digitValue(c);
        // digitValue takes letters whatever the base, so this is what refuses "A" in decimal.
        if (digit < 0 || digit >= base)
            return std::nullopt;
        // "1FF" in base 16 with max 255 goes 1, 31, 511 and is refused there.
        value = value * base + digit;
        // Checked at each digit, so the value never grows past max * base.
        if (value > max)
            return std::nullopt;
    }
    return value;
}

std::optional<qint64> parseDecimal(QStringView text)
{
    constexpr qsizetype kMaxDigits = 12;
    constexpr qint64 kMaxValue = 999'999'999'999;
    // Leading zeros count towards this length, unlike in parseDigits: thirteen zeros are refused.
    if (text.size() > kMaxDigits)
        return std::nullopt;
    return parseDigits(text, 10, kMaxValue);
}

} // namespace ostrel
