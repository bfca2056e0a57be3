#pragma once

#include <QChar>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace ostrel {

// Digits alone, in the given base, up to `max`: no sign, no blanks, no prefix. Leading zeros may
// make the text any length.
std::optional<qint64> parseDigits(QStringView text, int base, qint64 max);

// The value of one digit in bases up to 16, letters in either case; -1 for anything else. Only
// ASCII digits count: QChar::isDigit() would also take full-width and other scripts' digits.
int digitValue(QChar c);

// Plain decimal digits, nothing else, of at most 12 digits.
std::optional<qint64> parseDecimal(QStringView text);

} // namespace ostrel
