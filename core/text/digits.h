#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace ostrel {

// Digits alone, in the given base, up to `max`: no sign, no blanks, no prefix. Leading zeros may
// make the text any length.
std::optional<qint64> parseDigits(QStringView text, int base, qint64 max);

// Plain decimal digits, nothing else, of at most 12 digits.
std::optional<qint64> parseDecimal(QStringView text);

} // namespace ostrel
