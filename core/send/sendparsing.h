#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace ostrel {

// The one byte a hex-mode send box stands for: its whole text as hexadecimal digits, with no
// prefix and no blanks, letters in either case, leading zeros allowed, value 0 to FF.
std::optional<quint8> parseHexByte(QStringView text);

// The automatic send period: a whole number of milliseconds from 0 to 2147483647, blanks around
// it allowed.
std::optional<int> parsePeriodMs(QStringView text);

// What a character-mode send puts after the text, for firmware that reads lines.
enum class LineEnd { None, Cr, Lf, CrLf };

// The characters of the line end: nothing, "\r", "\n" or "\r\n". They are ASCII, so they are the
// same bytes in every encoding.
QString lineEndText(LineEnd lineEnd);

// How much the send box holds, in characters as the user counts them.
constexpr qsizetype kSendBoxMaxCharacters = 256 * 1024;
// The most bytes one character takes in any encoding the box is sent in: four in UTF-8 (beyond
// the BMP) and in GB18030; the ANSI code pages take at most two.
constexpr qint64 kMaxEncodedBytesPerCharacter = 4;
// The longest line end, CR LF.
constexpr qint64 kMaxLineEndBytes = 2;
// The longest single send the box can make.
constexpr qint64 kMaxSendBytes =
    kSendBoxMaxCharacters * kMaxEncodedBytesPerCharacter + kMaxLineEndBytes;

} // namespace ostrel
