/*
 * Lays out a strip that is either a lone send button or a running send's progress, texts and
 * cancel button. Clicks are passed on as signals, and the owner answers by calling showSending(),
 * then showProgress() as bytes go, then showIdle(). showParts() does the switch between the two
 * states.
 */
#include "widgets/filesendbar.h"

#include "core/texts.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace ostrel {

namespace {

// The bar's range is an int: bytes are shown in the thousandths of the whole.
constexpr int kProgressSteps = 1000;

QString chooseWithDialog(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, texts::kFileSendDialogTitle);
}

} // namespace

FileSendBar::FileSendBar(QWidget *parent)
    : QWidget(parent)
    , m_send(new QPushButton(texts::kFileSendCaption, this))
    , m_cancel(new QPushButton(texts::kFileSendCancelCaption, this))
    , m_progress(new QProgressBar(this))
    , m_bytes(new QLabel(this))
    , m_time(new QLabel(this))
    , m_choosePath(chooseWithDialog)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_send);
    layout->addWidget(m_progress, 1);
    layout->addWidget(m_bytes);
    layout->addWidget(m_time);
    layout->addWidget(m_cancel);
    layout->addStretch(); // while idle, the button keeps its width
    m_progress->setTextVisible(false);
    connect(m_send, &QPushButton::clicked, this, &FileSendBar::sendClicked);
    connect(m_cancel, &QPushButton::clicked, this, &FileSendBar::cancelClicked);
    // Child widgets appear with their parent unless hidden, so without this the progress parts
    // would show before any send.
    showIdle();
}

QString FileSendBar::choosePath()
{
    // A chooser set to an empty function gives the same empty path as a user who declined.
    return m_choosePath ? m_choosePath(this) : QString();
}

void FileSendBar::showParts(bool sending)
{
    // Written only here, together with the visibility, so isSending() agrees with what the bar
    // shows.
    m_sending = sending;
    m_send->setVisible(!sending);
    for (QWidget *part : {static_cast<QWidget *>(m_progress), static_cast<QWidget *>(m_bytes),
                          static_cast<QWidget *>(m_time), static_cast<QWidget *>(m_cancel)})
        part->setVisible(sending);
}

void FileSendBar::showSending()
{
    showParts(true);
    // Wipes the previous send's figures: the bar starts busy, with size and time unknown.
    showProgress(0, -1, -1);
}

void FileSendBar::showProgress(qint64 sent, qint64 total, qint64 msecsLeft)
{
    if (total < 0) {
        // Busy, for a pipe and until the file's size is known.
        m_progress->setRange(0, 0);
    } else {
        // Set at each update, since an earlier one may have left the busy range of 0 to 0.
        m_progress->setRange(0, kProgressSteps);
        // 512 of 2048 bytes gives 250, and 2047 rounds down to 999, so the bar is full only once
        // all is sent. An empty file counts as complete, which also avoids dividing by zero. The
        // product is taken as a double, so a huge file can't overflow it.
        m_progress->setValue(total == 0 ? kProgressSteps
                                        : int(double(sent) * kProgressSteps / double(total)));
    }
    m_bytes->setText(texts::fileSendProgressText(sent, total));
    m_time->setText(texts::fileSendTimeLeftText(msecsLeft));
}

void FileSendBar::showIdle()
{
    showParts(false);
}

} // namespace ostrel
