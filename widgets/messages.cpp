#include "widgets/messages.h"

namespace ostrel {

void DialogMessenger::show(const Message &message)
{
    QMessageBox box(message.icon, message.title, message.text, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    if (!message.informativeText.isEmpty())
        box.setInformativeText(message.informativeText);
    box.exec();
}

} // namespace ostrel
