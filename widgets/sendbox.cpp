#include "widgets/sendbox.h"

#include "core/text/codepoints.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QValidator>

namespace ostrel {

namespace {

// Keeps the box to a number of characters as the user counts them, where the line edit's own
// maximum counts UTF-16 units: an emoji is one character, not two.
class CharacterLimit : public QValidator
{
public:
    CharacterLimit(qsizetype limit, QObject *parent)
        : QValidator(parent)
        , m_limit(limit)
    {}
    State validate(QString &input, int & /*pos*/) const override
    {
        return codepoints::count(input) <= m_limit ? Acceptable : Invalid;
    }

private:
    qsizetype m_limit;
};

} // namespace

SendBox::SendBox(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
    // Each character is at most two units; the validator holds the count of characters.
    setMaxLength(int(2 * kSendBoxMaxCharacters));
    setValidator(new CharacterLimit(kSendBoxMaxCharacters, this));
}

QString SendBox::within(const QString &text, qsizetype room)
{
    if (text.size() <= room)
        return text;
    qsizetype units = 0;
    for (qsizetype taken = 0; taken < room && units < text.size(); ++taken)
        units += codepoints::unitsAt(text, units);
    return text.left(units);
}

qsizetype SendBox::room(bool replacing) const
{
    const qsizetype kept =
        codepoints::count(text()) - (replacing ? codepoints::count(selectedText()) : 0);
    return qMax<qsizetype>(0, kSendBoxMaxCharacters - kept);
}

void SendBox::pasteWithin(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    const QString taken = within(pasted, room(true));
    if (!taken.isEmpty() || hasSelectedText())
        insert(taken);
    if (taken.size() < pasted.size())
        emit pasteCut();
}

void SendBox::keyPressEvent(QKeyEvent *event)
{
    if (sendBoxKey(*event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool SendBox::sendBoxKey(const QKeyEvent &event)
{
    if (event.matches(QKeySequence::Paste)) {
        pasteWithin();
        return true;
    }
    const bool plain = (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit enterPressed();
        return true;
    case Qt::Key_Up:
        if (plain)
            showRecalled(m_recall.older(text()));
        return plain;
    case Qt::Key_Down:
        if (plain)
            showRecalled(m_recall.newer());
        return plain;
    default:
        return false;
    }
}

void SendBox::showRecalled(const std::optional<QString> &recalled)
{
    if (recalled)
        setText(*recalled);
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
    const qsizetype room = this->room(false);
    if (event->source() == this || !data->hasText() || codepoints::count(data->text()) <= room) {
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
