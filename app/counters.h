#pragma once

#include <QObject>
#include <QStringView>
#include <QtGlobal>

class QLabel;
class Form1;

// A counter label holds a whole number as decimal text; the label is the only store.
qint64 counterValue(const QLabel &counter);
// Characters as the user sees them, for both counters: a surrogate pair is one character.
qsizetype characterCount(QStringView text);
void addToCounter(QLabel &counter, qint64 count);

// The counter reset button.
class CounterControls : public QObject
{
    Q_OBJECT
public:
    CounterControls(Form1 &form, QObject *parent = nullptr);
};
