#include "widgets/sendbox.h"

#include "core/codepoints.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

namespace ostrel {

SendBox::SendBox(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{}

QString SendBox::within(const QString &text, qsizetype room)
{
    if (text.size() <= room)
        return text;
    qsizetype size = qMax<qsizetype>(0, room);
    if (codepoints::splitsPair(text, size))
        --size;
    return text.left(size);
}

void SendBox::pasteWithin(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    const qsizetype room = maxLength() - (text().size() - selectedText().size());
    const QString taken = within(pasted, room);
    if (!taken.isEmpty() || hasSelectedText())
        insert(taken);
    if (taken.size() < pasted.size())
        emit pasteCut();
}

void SendBox::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Paste) {
        pasteWithin();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SendBox::mouseReleaseEvent(QMouseEvent *event)
{
    // The selection paste of X11 desktops.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()
        && !isReadOnly()) {
        deselect();
        pasteWithin(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void SendBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    // The menu's paste is found by its shortcut, which is not translated.
    const QString pasteKey =
        QLatin1Char('\t') + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction *action : menu->actions()) {
        if (!action->text().endsWith(pasteKey))
            continue;
        disconnect(action, &QAction::triggered, this, nullptr);
        connect(action, &QAction::triggered, this, [this] { pasteWithin(); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    emit contextMenuAboutToShow(menu);
    // Shown without a nested event loop, so automatic send and arriving data go on meanwhile.
    menu->popup(event->globalPos());
}

void SendBox::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    const qsizetype room = maxLength() - text().size();
    if (event->source() == this || !data->hasText() || data->text().size() <= room) {
        QLineEdit::dropEvent(event);
        return;
    }
    QMimeData taken;
    taken.setText(within(data->text(), room));
    QDropEvent cut(event->position(), event->dropAction(), &taken, event->buttons(),
                   event->modifiers(), event->type());
    QLineEdit::dropEvent(&cut);
    event->setDropAction(cut.dropAction());
    event->setAccepted(cut.isAccepted());
    emit pasteCut();
}

} // namespace ostrel
