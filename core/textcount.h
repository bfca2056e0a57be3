#pragma once

#include <QStringView>
#include <QtGlobal>

namespace ostrel {

// Characters as the user sees them, for both counters: a surrogate pair is one character.
qsizetype characterCount(QStringView text);

} // namespace ostrel
