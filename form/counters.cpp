#include "form/counters.h"

#include <QLabel>

namespace ostrel {

qint64 counterValue(const QLabel &counter)
{
    bool ok = false;
    const qint64 value = counter.text().toLongLong(&ok);
    return ok ? value : 0;
}

void addToCounter(QLabel &counter, qint64 count)
{
    counter.setText(QString::number(counterValue(counter) + count));
}

} // namespace ostrel
