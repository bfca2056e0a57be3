/*
 * Renders bytes as hex text, whole or as a range of units that may start or end inside a byte's
 * group.
 */
#include "core/text/hexrender.h"

namespace ostrel {

QString renderHex(QByteArrayView bytes)
{
    QString out;
    appendHexUnits(out, bytes, 0, bytes.size() * kHexUnitsPerByte);
    return out;
}

// The range is not checked against bytes: fromUnit must not be negative, nor toUnit pass three
// times the byte count.
void appendHexUnits(QString &out, QByteArrayView bytes, qint64 fromUnit, qint64 toUnit)
{
    if (toUnit <= fromUnit)
        return;
    const qsizetype base = out.size();
    out.resize(base + qsizetype(toUnit - fromUnit));
    char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + base;
    const auto *src = reinterpret_cast<const uchar *>(bytes.data());
    qint64 unit = fromUnit;
    // The partial groups at either end go unit by unit, whole bytes in between.
    for (; unit < toUnit && unit % kHexUnitsPerByte != 0; ++unit)
        *dst++ = hexUnit(src[unit / kHexUnitsPerByte], int(unit % kHexUnitsPerByte));
    // Units 1 to 7 of three bytes: 1 and 2 went above, one whole byte covers 3 to 5, and 6 is left
    // for the last loop.
    const qint64 whole = (toUnit - unit) / kHexUnitsPerByte;
    dst = writeHexBytes(dst, src + unit / kHexUnitsPerByte, whole);
    unit += whole * kHexUnitsPerByte;
    for (; unit < toUnit; ++unit)
        *dst++ = hexUnit(src[unit / kHexUnitsPerByte], int(unit % kHexUnitsPerByte));
}

} // namespace ostrel
