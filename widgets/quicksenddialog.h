#pragma once

#include "core/send/quicksend.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace ostrel {

// Asks for one saved command: its name, its text or list of bytes, and its line end. 确定 keeps
// the dialog open, with the reason under the fields, while the entry can't be kept.
class QuickSendDialog : public QDialog
{
    Q_OBJECT
public:
    // adding says which title the dialog has: a new entry or one being changed.
    QuickSendDialog(const QuickSendEntry &entry, bool adding, QWidget *parent = nullptr);

    QuickSendEntry entry() const;
    void accept() override;

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *textEdit() const { return m_text; }
    QCheckBox *hexToggle() const { return m_hex; }
    QComboBox *lineEndSelector() const { return m_lineEnd; }
    // What stops 确定; empty while nothing does.
    QString reason() const;

private:
    void showReason(const QString &reason);

    QLineEdit *m_name;
    QLineEdit *m_text;
    QCheckBox *m_hex;
    QComboBox *m_lineEnd;
    QLabel *m_reason;
};

} // namespace ostrel
