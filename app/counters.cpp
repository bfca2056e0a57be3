/*
 * Keeps the counters in their labels: an addition parses the text, adds and writes it back, and
 * the reset button writes 0 to both.
 */
#include "app/counters.h"

#include "app/form1.h"

#include <QLabel>
#include <QPushButton>

qint64 counterValue(const QLabel &counter)
{
    bool ok = false;
    const qint64 value = counter.text().toLongLong(&ok);
    return ok ? value : 0;
}

qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A pair steps over its second half, so a letter and an emoji (size 3) count 2; an
        // unpaired surrogate counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

void addToCounter(QLabel &counter, qint64 count)
{
    counter.setText(QString::number(counterValue(counter) + count));
}

CounterControls::CounterControls(Form1 &form, QObject *parent)
    : QObject(parent)
{
    connect(form.command8(), &QPushButton::clicked, this, [&form] {
        form.label10()->setText(QStringLiteral("0"));
        form.label11()->setText(QStringLiteral("0"));
    });
}
