/*
 * Appends each message to a list and tracks how many calls to show() overlap.
 */
#include "messagerecorder.h"

#include <QEventLoop>
#include <QTimer>

namespace ostrel {

void MessageRecorder::show(const Message &message)
{
    messages.append(message);
    ++openNow;
    maxOpen = qMax(maxOpen, openNow);
    if (openMs > 0) {
        QEventLoop loop;
        QTimer::singleShot(openMs, &loop, &QEventLoop::quit);
        // A timer firing in here can call show() again; openNow is then 2, which maxOpen keeps.
        loop.exec();
    }
    --openNow;
}

QStringList MessageRecorder::texts() const
{
    QStringList out;
    for (const Message &m : messages)
        out << m.text;
    return out;
}

} // namespace ostrel
