/*
 * Turns each Enter into at most one send request. onEnter makes the bytes and their count from the
 * text, emits them, and then reads m_refused, which a slot sets through refuse() during that emit,
 * to decide whether the text stays or goes to the recall. The line end lives in the shared
 * setting, and the selector follows it and writes to it.
 */
#include "widgets/sendline.h"

#include "core/send/hexlist.h"
#include "core/text/codepoints.h"
#include "core/texts.h"
#include "widgets/encodingmenu.h"
#include "widgets/sendbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

#include <iterator>
#include <utility>

namespace ostrel {

namespace {

// The order is the selector's: a row's index there is an index here.
constexpr LineEnd kLineEnds[] = {LineEnd::None, LineEnd::Cr, LineEnd::Lf, LineEnd::CrLf};

int indexOf(LineEnd lineEnd)
{
    for (int i = 0; i < int(std::size(kLineEnds)); ++i) {
        if (kLineEnds[i] == lineEnd)
            return i;
    }
    // A value outside the table selects the first row, None.
    return 0;
}

struct Request
{
    QByteArray bytes;
    qint64 counted = 0;
};

} // namespace

SendLine::SendLine(LineEndSetting &lineEnd, SendRecall &recall, QWidget *parent)
    : QWidget(parent)
    , m_lineEnd(lineEnd)
    , m_encoding([] { return TextEncoding::System; })
    , m_edit(new SendBox(QString(), this))
    , m_lineEndSelector(new QComboBox(this))
    , m_hexToggle(new QCheckBox(texts::kSendLineHexCaption, this))
    , m_reason(new QLabel(this))
{
    m_edit->shareLineEnd(lineEnd);
    m_edit->shareRecall(recall);
    buildLineEndSelector();
    m_reason->hide();
    // A refusal reads as one, apart from the line end's caption beside it.
    QPalette warning = m_reason->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB0, 0x20, 0x20));
    m_reason->setPalette(warning);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_reason);
    layout->addSpacing(fontMetrics().averageCharWidth() * 2);
    // Named beside it, or 无 would say nothing of what it is.
    auto *lineEndCaption = new QLabel(texts::kSendLineLineEndTip, this);
    lineEndCaption->setBuddy(m_lineEndSelector);
    layout->addWidget(lineEndCaption);
    layout->addWidget(m_lineEndSelector);
    layout->addWidget(m_hexToggle);

    connect(m_edit, &SendBox::enterPressed, this, &SendLine::onEnter);
    // A reason speaks of the text it was given for; once that changes it is out of date.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { showReason({}); });
    connect(m_hexToggle, &QCheckBox::toggled, this, [this] { showReason({}); });
}

void SendLine::buildLineEndSelector()
{
    for (LineEnd lineEnd : kLineEnds)
        m_lineEndSelector->addItem(lineEndName(lineEnd));
    m_lineEndSelector->setToolTip(texts::kSendLineLineEndTip);
    m_lineEndSelector->setAccessibleName(texts::kSendLineLineEndTip);
    // The first addItem has made row 0 current; connecting only after this keeps that from writing
    // None into the shared setting.
    m_lineEndSelector->setCurrentIndex(indexOf(m_lineEnd.value()));
    connect(m_lineEndSelector, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when the box has no current row, which would read before the table.
        if (index >= 0)
            m_lineEnd.setValue(kLineEnds[index]);
    });
    // The two connections don't chase each other: setCurrentIndex with the index already current
    // emits nothing.
    connect(&m_lineEnd, &LineEndSetting::changed, m_lineEndSelector,
            [this](LineEnd lineEnd) { m_lineEndSelector->setCurrentIndex(indexOf(lineEnd)); });
}

void SendLine::setEncoding(std::function<TextEncoding()> current)
{
    // Must not be empty, since onEnter calls it without a check.
    m_encoding = std::move(current);
}

bool SendLine::hexMode() const
{
    return m_hexToggle->isChecked();
}

void SendLine::setHexMode(bool on)
{
    m_hexToggle->setChecked(on);
}

void SendLine::refuse(const QString &reason)
{
    // onEnter reads this as soon as its emit returns, so a refusal through a queued connection
    // comes too late to keep the text.
    m_refused = true;
    showReason(reason);
}

void SendLine::refusePortClosed()
{
    refuse(texts::kOpenPortFirstText);
}

QString SendLine::reason() const
{
    return m_reason->text();
}

void SendLine::showReason(const QString &reason)
{
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
}

void SendLine::onEnter()
{
    const QString text = m_edit->text();
    Request request;
    if (hexMode()) {
        const HexList list = parseHexList(text);
        if (!list.bytes) {
            showReason(list.refusal);
            return;
        }
        request = {*list.bytes, list.bytes->size()};
    } else {
        // The same count as the send box's: characters as the user counts them, and the line
        // end's, whatever the encoding makes of them.
        const QString lineEnd = lineEndText(m_lineEnd.value());
        // One emoji with a two-unit line end counts 1 + 2 = 3, though UTF-8 makes six bytes of it.
        request = {encodeText(text + lineEnd, m_encoding()),
                   codepoints::count(text) + lineEnd.size()};
    }
    // An empty line with no line end has nothing to say.
    if (request.bytes.isEmpty())
        return;
    showReason({});
    // A refuse() made outside a send leaves the flag set, which would otherwise turn down this
    // one.
    m_refused = false;
    emit sendRequested(request.bytes, request.counted);
    if (std::exchange(m_refused, false))
        return;
    m_edit->remember(text);
    m_edit->clear();
}

} // namespace ostrel
