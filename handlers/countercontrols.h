#pragma once

#include <QObject>

namespace ostrel {

class Form1;

// The counter reset button.
class CounterControls : public QObject
{
    Q_OBJECT
public:
    explicit CounterControls(Form1 &form, QObject *parent = nullptr);
};

} // namespace ostrel
