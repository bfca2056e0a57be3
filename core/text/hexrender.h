#pragma once

#include <QByteArrayView>
#include <QString>

namespace ostrel {

// A hex-mode byte is shown as its two upper-case hex digits and a space: 10 as "0A ".
constexpr int kHexUnitsPerByte = 3;

// From a table: random bytes would make a branch between digits and letters a guess at every
// nibble, which costs more than the rest of rendering them.
constexpr char16_t hexDigit(unsigned nibble)
{
    return u"0123456789ABCDEF"[nibble & 0xF];
}

// Unit `unit` (0, 1 or 2) of the rendering of byte b.
constexpr char16_t hexUnit(uchar b, int unit)
{
    return unit == 0 ? hexDigit(b >> 4) : unit == 1 ? hexDigit(b & 0xF) : u' ';
}

// Writes the rendering of count whole bytes from src at dst, in units of any width; returns
// where it ended.
template <typename Unit> Unit *writeHexBytes(Unit *dst, const uchar *src, qint64 count)
{
    for (qint64 i = 0; i < count; ++i) {
        *dst++ = Unit(hexDigit(src[i] >> 4));
        *dst++ = Unit(hexDigit(src[i] & 0xF));
        *dst++ = Unit(u' ');
    }
    return dst;
}

QString renderHex(QByteArrayView bytes);

// Appends the units [fromUnit, toUnit) of the rendering of bytes to out.
void appendHexUnits(QString &out, QByteArrayView bytes, qint64 fromUnit, qint64 toUnit);

} // namespace ostrel
