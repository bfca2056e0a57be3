#include "widgets/sendbox.h"

#include "core/text/codepoints.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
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
    // Every other edit (typing over a selection, deleting one, cutting it) is counted by what
    // it changed; one that takes the history past its bound starts it afresh once it is done.
    m_shownUnits = this->text().size();
    connect(this, &QLineEdit::textChanged, this, [this](const QString &now) {
        m_undoUnits += qAbs(now.size() - m_shownUnits);
        m_shownUnits = now.size();
        if (m_undoUnits > kUndoUnits)
            QTimer::singleShot(0, this, &SendBox::forgetUndo);
    });
}

void SendBox::forgetUndo()
{
    if (m_undoUnits <= kUndoUnits)
        return;
    const int at = cursorPosition();
    setText(text());
    setCursorPosition(at);
    m_undoUnits = 0;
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
    if (!taken.isEmpty() || hasSelectedText()) {
        const qsizetype removed = hasSelectedText() ? selectedText().size() : 0;
        if (recordsUndo(removed + taken.size()))
            insert(taken);
        else
            replaceForgetting(hasSelectedText() ? selectionStart() : cursorPosition(), removed,
                              taken);
    }
    if (taken.size() < pasted.size())
        emit pasteCut();
}

bool SendBox::recordsUndo(qsizetype units)
{
    if (m_undoUnits + units > kUndoUnits)
        return false;
    m_undoUnits += units;
    return true;
}

// Replaces the units at `at` with the text in one step that the line edit does not record, so
// that its undo history starts afresh.
void SendBox::replaceForgetting(qsizetype at, qsizetype units, const QString &text)
{
    QString replaced = this->text();
    replaced.replace(at, units, text);
    setText(replaced);
    setCursorPosition(int(at + text.size()));
    m_undoUnits = 0;
    emit textEdited(replaced);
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
            showRecalled(m_recall->older(m_recallCursor, text()));
        return plain;
    case Qt::Key_Down:
        if (plain)
            showRecalled(m_recall->newer(m_recallCursor));
        return plain;
    default:
        return false;
    }
}

void SendBox::showRecalled(const std::optional<QString> &recalled)
{
    if (!recalled)
        return;
    // A new text starts the line edit's undo afresh.
    setText(*recalled);
    m_undoUnits = 0;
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
    if (event->source() != this && data->hasText() && !isReadOnly()
        && !recordsUndo(qMin(data->text().size(), 2 * room))) {
        const QString taken = within(data->text(), room);
        replaceForgetting(cursorPositionAt(event->position().toPoint()), 0, taken);
        event->acceptProposedAction();
        if (taken.size() < data->text().size())
            emit pasteCut();
        return;
    }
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
