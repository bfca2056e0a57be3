#pragma once

#include <QToolButton>

class QAbstractScrollArea;

namespace ostrel {

// A note in the receive box's top corner, in the look of its "↓ 新数据" badge, for what the user
// must not miss, such as a device that went away. It lies over the view and is no part of the
// history, so nothing copied or saved holds it; clicks go through it to the box.
class ReceiveNotice : public QToolButton
{
    Q_OBJECT
public:
    explicit ReceiveNotice(QAbstractScrollArea *box);

    // Shows the text, or hides the note for an empty one.
    void say(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
};

} // namespace ostrel
