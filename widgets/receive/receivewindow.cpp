#include "widgets/receive/receivewindow.h"

#include "core/texts.h"
#include "widgets/receive/receivebox.h"
#include "widgets/sendbox.h"
#include "widgets/sendline.h"
#include "widgets/windowplacement.h"

#include <QFontInfo>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

enum class FontStep { None, Larger, Smaller, Opening };

// The keys a browser or an editor zooms with: Ctrl with plus, whether it is typed with Shift
// (Ctrl+Shift+=), without it (Ctrl+=) or on the keypad, Ctrl with minus, and Ctrl+0.
FontStep fontStepFor(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    if (!modifiers.testFlag(Qt::ControlModifier)
        || (modifiers & (Qt::AltModifier | Qt::MetaModifier)))
        return FontStep::None;
    switch (key.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return FontStep::Larger;
    case Qt::Key_Minus:
        return FontStep::Smaller;
    case Qt::Key_0:
        return FontStep::Opening;
    default:
        return FontStep::None;
    }
}

} // namespace

ReceiveWindow::ReceiveWindow(ReceiveBox &primary, SendBox &sendBox, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_view(new ReceiveBox(primary, this))
    , m_sendLine(new SendLine(sendBox.lineEndSetting(), sendBox.recall(), this))
    , m_bars(new QWidget(this))
    , m_barsLayout(new QVBoxLayout(m_bars))
{
    setObjectName(QStringLiteral("receiveWindow"));
    setWindowTitle(texts::receiveWindowTitle());
    // Closed, its rows and its part in every append are given up; it opens afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    m_view->setObjectName(QStringLiteral("receiveWindowView"));
    m_sendLine->setObjectName(QStringLiteral("receiveWindowSendLine"));
    m_bars->setObjectName(QStringLiteral("receiveWindowBars"));
    m_barsLayout->setContentsMargins(0, 0, 0, 0);
    m_bars->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_bars);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_sendLine);

    // In points from here on, whatever the font it inherited was given in.
    m_openingPointSize = std::clamp(int(std::lround(QFontInfo(m_view->font()).pointSizeF())),
                                    kLeastPointSize, kMostPointSize);
    setViewPointSize(m_openingPointSize);
    m_view->installEventFilter(this);
    setFocusProxy(m_sendLine->edit());
}

void ReceiveWindow::addBar(QWidget *bar)
{
    m_barsLayout->addWidget(bar);
    // A bar its owner deletes leaves the strip; an empty strip goes too.
    connect(
        bar, &QObject::destroyed, m_bars, [this] { updateBarsShown(); }, Qt::QueuedConnection);
    updateBarsShown();
}

void ReceiveWindow::updateBarsShown()
{
    m_bars->setVisible(m_barsLayout->count() > 0);
}

int ReceiveWindow::viewPointSize() const
{
    return m_view->font().pointSize();
}

void ReceiveWindow::setViewPointSize(int points)
{
    QFont font = m_view->font();
    font.setPointSize(std::clamp(points, kLeastPointSize, kMostPointSize));
    // The view lays its rows out again, a long history on a worker.
    m_view->setFont(font);
}

bool ReceiveWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched != m_view || (type != QEvent::KeyPress && type != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    const FontStep step = fontStepFor(*static_cast<QKeyEvent *>(event));
    if (step == FontStep::None)
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::KeyPress) {
        const int now = viewPointSize();
        setViewPointSize(step == FontStep::Larger    ? now + 1
                         : step == FontStep::Smaller ? now - 1
                                                     : m_openingPointSize);
    }
    event->accept(); // a shortcut of the same keys elsewhere leaves them to the view
    return true;
}

QRect ReceiveWindow::placement(const QRect &available, const QSize &least)
{
    return centredWithin(available, percentOf(available, kScreenPercent), least);
}

void ReceiveWindow::placeWithin(const QRect &available, const QSize &mainWindow)
{
    setGeometry(placement(available, mainWindow.expandedTo(minimumSizeHint())));
}

} // namespace ostrel
