#pragma once

#include <QObject>
#include <QtGlobal>

class QLabel;
class Form1;

// A counter label holds a whole number as decimal text; the label is the only store.
qint64 counterValue(const QLabel &counter);
void addToCounter(QLabel &counter, qint64 count);

// The counter reset button.
class CounterControls : public QObject
{
    Q_OBJECT
public:
    CounterControls(Form1 &form, QObject *parent = nullptr);
};
