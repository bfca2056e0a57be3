#include "widgets/messages.h"

#include <QLabel>

namespace ostrel {

void DialogMessenger::show(const Message &message)
{
    QMessageBox box(message.icon, message.title, message.text, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    if (!message.informativeText.isEmpty())
        box.setInformativeText(message.informativeText);
    // The box's text format covers its main text only; the informative text's label decides for
    // itself whether it holds markup, and follows links. What it holds comes from outside (a
    // path, a system's reason), so every label of the box shows its text as written.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace ostrel
