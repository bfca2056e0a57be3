/*
 * A click on command8 sets both counters, label10 and label11, back to 0 through setCounter, in
 * one handler.
 */
#include "handlers/countercontrols.h"

#include "form/counters.h"
#include "form/form1.h"

#include <QLabel>
#include <QPushButton>

namespace ostrel {

CounterControls::CounterControls(Form1 &form, QObject *parent)
    : QObject(parent)
{
    connect(form.command8(), &QPushButton::clicked, this, [&form] {
        setCounter(*form.label10(), 0);
        setCounter(*form.label11(), 0);
    });
}

} // namespace ostrel
