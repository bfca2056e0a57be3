#include "handlers/countercontrols.h"

#include "form/form1.h"

#include <QLabel>
#include <QPushButton>

namespace ostrel {

CounterControls::CounterControls(Form1 &form, QObject *parent)
    : QObject(parent)
{
    connect(form.command8(), &QPushButton::clicked, this, [&form] {
        form.label10()->setText(QStringLiteral("0"));
        form.label11()->setText(QStringLiteral("0"));
    });
}

} // namespace ostrel
