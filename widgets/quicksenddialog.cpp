/*
 * Edits one quick-send entry in a form and refuses to close with OK while the entry can't be kept.
 * The constructor fills the fields from the given entry, entry() reads them back, and accept()
 * puts that result to quickSendEntryRefusal. A refusal appears through showReason and goes away
 * when the user edits the name or text or toggles hex.
 */
#include "widgets/quicksenddialog.h"

#include "core/texts.h"
#include "widgets/encodingmenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ostrel {

QuickSendDialog::QuickSendDialog(const QuickSendEntry &entry, bool adding, QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit(entry.name, this))
    , m_text(new QLineEdit(this))
    , m_hex(new QCheckBox(texts::kSendLineHexCaption, this))
    , m_lineEnd(new QComboBox(this))
    , m_reason(new QLabel(this))
{
    setWindowTitle(adding ? QStringLiteral("添加快捷发送") : QStringLiteral("编辑快捷发送"));
    // Room for everything the send box holds, even as surrogate pairs; the entry's own check
    // counts it as the send box does.
    m_text->setMaxLength(int(2 * kSendBoxMaxCharacters));
    // Set after the maximum length: a line edit cuts text to the limit in force, which would
    // otherwise be Qt's default.
    m_text->setText(entry.text);
    m_text->setMinimumWidth(m_text->fontMetrics().averageCharWidth() * 40);
    m_hex->setChecked(entry.hex);
    for (LineEnd lineEnd : {LineEnd::None, LineEnd::Cr, LineEnd::Lf, LineEnd::CrLf})
        m_lineEnd->addItem(lineEndName(lineEnd), int(lineEnd));
    // Looked up by the stored value, not by position, so the order of the items may change freely;
    // entry() casts the same value back.
    m_lineEnd->setCurrentIndex(m_lineEnd->findData(int(entry.lineEnd)));
    // A list of bytes goes out alone.
    m_lineEnd->setEnabled(!entry.hex);
    connect(m_hex, &QCheckBox::toggled, m_lineEnd, [this](bool hex) {
        m_lineEnd->setEnabled(!hex);
        showReason({});
    });
    // textEdited fires for typing but not for setText, so filling the form doesn't count as an
    // edit.
    connect(m_name, &QLineEdit::textEdited, this, [this] { showReason({}); });
    connect(m_text, &QLineEdit::textEdited, this, [this] { showReason({}); });
    m_reason->setWordWrap(true);
    m_reason->hide();

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("名称"), m_name);
    fields->addRow(QStringLiteral("内容"), m_text);
    fields->addRow(QString(), m_hex);
    fields->addRow(texts::kSendLineLineEndTip, m_lineEnd);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QuickSendDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QuickSendDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_reason);
    layout->addWidget(buttons);
}

// The line end is returned even while hex disables its selector, so the choice survives a switch
// to hex and back.
QuickSendEntry QuickSendDialog::entry() const
{
    return {m_name->text(), m_text->text(), m_hex->isChecked(),
            LineEnd(m_lineEnd->currentData().toInt())};
}

QString QuickSendDialog::reason() const
{
    return m_reason->text();
}

// The button box's OK arrives here. The base class is called just for an entry without a refusal,
// so exec() can't return Accepted with one that was refused.
void QuickSendDialog::accept()
{
    const QString reason = quickSendEntryRefusal(entry());
    if (!reason.isEmpty()) {
        showReason(reason);
        return;
    }
    QDialog::accept();
}

void QuickSendDialog::showReason(const QString &reason)
{
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
}

} // namespace ostrel
