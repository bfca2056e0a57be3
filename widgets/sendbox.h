#pragma once

#include <QClipboard>
#include <QLineEdit>

class QMenu;

namespace ostrel {

// The send box: a line edit that says when a paste or a drop is cut at its maximum length.
// It cuts a text itself before inserting it, at a whole character: the line edit's own cut
// splits a surrogate pair, and takes time that grows with the square of the length.
class SendBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit SendBox(const QString &text, QWidget *parent = nullptr);

public slots:
    // Pastes what the clipboard holds, as much of it as there is room for.
    void pasteWithin(QClipboard::Mode mode = QClipboard::Clipboard);

signals:
    // Less than all of a pasted or dropped text went in.
    void pasteCut();
    // The context menu is about to show; what is added to it here shows with it.
    void contextMenuAboutToShow(QMenu *menu);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // As much of the text as fits in `room` characters, never half of a surrogate pair.
    static QString within(const QString &text, qsizetype room);
};

} // namespace ostrel
