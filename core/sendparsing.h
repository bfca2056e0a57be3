#pragma once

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

} // namespace ostrel
