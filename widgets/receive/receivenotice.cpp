#include "widgets/receive/receivenotice.h"

#include <QAbstractScrollArea>
#include <QEvent>

namespace ostrel {

namespace {

// As far from the view's edges as the new-data badge is.
constexpr int kMarginPx = 6;

} // namespace

ReceiveNotice::ReceiveNotice(QAbstractScrollArea *box)
    : QToolButton(box->viewport())
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    parentWidget()->installEventFilter(this);
}

void ReceiveNotice::say(const QString &text)
{
    setText(text);
    setToolTip(text);
    if (!text.isEmpty())
        place();
    setVisible(!text.isEmpty());
    if (!text.isEmpty())
        raise();
}

// The top corner, where the badge at the foot never covers it.
void ReceiveNotice::place()
{
    adjustSize();
    move(parentWidget()->width() - width() - kMarginPx, kMarginPx);
}

bool ReceiveNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QToolButton::eventFilter(watched, event);
}

} // namespace ostrel
