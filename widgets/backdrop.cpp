#include "widgets/backdrop.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace ostrel {

namespace {

class Backdrop : public QObject
{
public:
    explicit Backdrop(QWidget &widget)
        : QObject(&widget)
        , m_widget(widget)
    {
        widget.setAttribute(Qt::WA_OpaquePaintEvent);
        widget.installEventFilter(this);
        watchParents();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
            if (watched == &m_widget)
                paint();
            break;
        case QEvent::ParentChange: // of the widget or of any parent: other parents now
            watchParents();
            m_backdrop = QPixmap();
            break;
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::EnabledChange:
        case QEvent::ActivationChange:
            m_backdrop = QPixmap();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watchParents()
    {
        for (QObject *parent : m_watched) {
            if (parent)
                parent->removeEventFilter(this);
        }
        m_watched.clear();
        for (QWidget *parent = m_widget.parentWidget(); parent; parent = parent->parentWidget()) {
            parent->installEventFilter(this);
            m_watched.emplace_back(parent);
            if (parent->isWindow())
                break;
        }
    }

    // What the parents draw where the widget is, each of them alone, the window with its
    // background.
    QPixmap takeBackdrop() const
    {
        const qreal ratio = m_widget.devicePixelRatioF();
        QPixmap pixmap(m_widget.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(m_widget.palette().color(QPalette::Window));
        for (auto parent = m_watched.rbegin(); parent != m_watched.rend(); ++parent) {
            QWidget *ancestor = *parent;
            if (!ancestor)
                continue;
            const QRect where(m_widget.mapTo(ancestor, QPoint(0, 0)), m_widget.size());
            ancestor->render(&pixmap, QPoint(), QRegion(where),
                             ancestor->isWindow() ? QWidget::DrawWindowBackground
                                                  : QWidget::RenderFlags());
        }
        return pixmap;
    }

    void paint()
    {
        if (m_widget.size().isEmpty())
            return;
        if (m_backdrop.isNull() || m_backdrop.deviceIndependentSize().toSize() != m_widget.size())
            m_backdrop = takeBackdrop();
        QPainter painter(&m_widget);
        painter.drawPixmap(0, 0, m_backdrop);
    }

    QWidget &m_widget;
    std::vector<QPointer<QWidget>> m_watched; // from the parent up to the window
    QPixmap m_backdrop;
};

} // namespace

void paintOverBackdrop(QWidget &widget)
{
    new Backdrop(widget);
}

} // namespace ostrel
