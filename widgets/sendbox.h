#pragma once

#include "core/send/lineendsetting.h"
#include "core/send/sendparsing.h"
#include "core/send/sendrecall.h"

#include <QClipboard>
#include <QLineEdit>

class QMenu;

namespace ostrel {

// The send box: a line edit that holds kSendBoxMaxCharacters characters, says when a paste or a
// drop is cut at that, sends on Enter and steps through the texts sent by hand with Up and Down.
// It cuts a text itself before inserting it, at a whole character: the line edit's own cut
// splits a surrogate pair, and takes time that grows with the square of the length. Its undo
// history is bounded: the line edit keeps a record of about 20 bytes for every unit inserted or
// removed and never gives them back, so 30 pastes over a full box took 260 MB.
class SendBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit SendBox(const QString &text, QWidget *parent = nullptr);

    // Pastes and drops may leave records for this many UTF-16 units in the line edit's undo
    // history (about 5 MB); one that would go past it is done without a record and starts the
    // history afresh, so it can't be undone.
    static constexpr qsizetype kUndoUnits = 256 * 1024;

    // What a character-mode send puts after the text; None at every start.
    LineEnd lineEnd() const { return m_lineEnd->value(); }
    void setLineEnd(LineEnd lineEnd) { m_lineEnd->setValue(lineEnd); }
    // The setting itself, for another view of it to share; the box owns it.
    LineEndSetting &lineEndSetting() { return *m_lineEnd; }
    // Keeps the line end in `setting` from now on, which must outlive the box.
    void shareLineEnd(LineEndSetting &setting) { m_lineEnd = &setting; }

    // A text that was sent by hand, for Up to bring back.
    void remember(const QString &text) { m_recall->add(text); }
    // The texts Up and Down step through, for another line to share; the box owns them.
    SendRecall &recall() { return *m_recall; }
    // Steps through `recall` from now on, which must outlive the box.
    void shareRecall(SendRecall &recall) { m_recall = &recall; }

public slots:
    // Pastes what the clipboard holds, as much of it as there is room for.
    void pasteWithin(QClipboard::Mode mode = QClipboard::Clipboard);

signals:
    // Less than all of a pasted or dropped text went in.
    void pasteCut();
    // The context menu is about to show; what is added to it here shows with it.
    void contextMenuAboutToShow(QMenu *menu);
    // Enter or the keypad's Enter, which does nothing else here.
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // As much of the text as fits in `room` characters.
    static QString within(const QString &text, qsizetype room);
    // Characters that may still go in, in place of the selection if `replacing` it.
    qsizetype room(bool replacing) const;
    // Handles the keys the send box gives a meaning of its own; false for any other.
    bool sendBoxKey(const QKeyEvent &event);
    void showRecalled(const std::optional<QString> &recalled);
    // Whether an edit of so many units goes into the undo history, counting it if so.
    bool recordsUndo(qsizetype units);
    void replaceForgetting(qsizetype at, qsizetype units, const QString &text);
    void forgetUndo();

    LineEndSetting *m_lineEnd = new LineEndSetting(this);
    SendRecall m_ownRecall;
    SendRecall *m_recall = &m_ownRecall;
    SendRecall::Cursor m_recallCursor; // this box's own steps through the shared recall
    qsizetype m_undoUnits = 0;         // what edits have recorded since the history began, at least
    qsizetype m_shownUnits = 0;
};

} // namespace ostrel
