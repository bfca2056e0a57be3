#pragma once

#include "core/send/lineendsetting.h"
#include "core/send/sendrecall.h"
#include "core/text/textdecoder.h"

#include <QByteArray>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;

namespace ostrel {

class SendBox;

// A line to send from as a shell's prompt is typed at: Enter (or the keypad's) asks for the line
// to be sent and empties it, Up and Down step through what was sent before. Beside it, the line
// end in force and a 十六进制 toggle, under which the line takes a list of bytes; a text that is
// no such list, or a send its owner turns down, keeps the line as it is and says why beside it.
// The edit is a send box, so pastes, drops and undo keep the send box's bounds.
class SendLine : public QWidget
{
    Q_OBJECT
public:
    // The line end and the recall are shared with whoever else shows them (the send box), and
    // must outlive the line.
    SendLine(LineEndSetting &lineEnd, SendRecall &recall, QWidget *parent = nullptr);

    // Where the encoding a character-mode text goes out in is asked for, at each Enter; the
    // system's until it is set.
    void setEncoding(std::function<TextEncoding()> current);

    bool hexMode() const;
    void setHexMode(bool on);

    // Turns down the send being asked for, from a slot connected directly to sendRequested:
    // the line keeps its text, the text is not kept for recall, and the reason shows beside
    // the line. Outside that, it only shows the reason.
    void refuse(const QString &reason);
    // The refusal for a send while the port is closed.
    void refusePortClosed();
    // What shows beside the line; empty when nothing was refused since the last edit.
    QString reason() const;

    SendBox *edit() const { return m_edit; }
    QComboBox *lineEndSelector() const { return m_lineEndSelector; }
    QCheckBox *hexToggle() const { return m_hexToggle; }

signals:
    // The line, to go out whole as `bytes`: a character-mode text in the encoding with the line
    // end after it, or the bytes a hex-mode list names, alone. `counted` is what the send
    // counter grows by if it goes out: characters and the line end's, or the bytes.
    void sendRequested(const QByteArray &bytes, qint64 counted);

private:
    void buildLineEndSelector();
    void onEnter();
    void showReason(const QString &reason);

    LineEndSetting &m_lineEnd;
    std::function<TextEncoding()> m_encoding;
    SendBox *m_edit;
    QComboBox *m_lineEndSelector;
    QCheckBox *m_hexToggle;
    QLabel *m_reason;
    bool m_refused = false; // while sendRequested is being said
};

} // namespace ostrel
