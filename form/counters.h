#pragma once

#include <QtGlobal>

class QLabel;

namespace ostrel {

// A counter label holds a whole number as decimal text; the label is the only store.
qint64 counterValue(const QLabel &counter);
void addToCounter(QLabel &counter, qint64 count);

} // namespace ostrel
