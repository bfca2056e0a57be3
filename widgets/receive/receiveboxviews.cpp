#include "widgets/receive/receivebox.h"

namespace ostrel {

ReceiveBox::ReceiveBox(ReceiveBox &primary, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_view(primary.m_view.history())
{
    setUp(); // lays out what the history holds, on a worker when it is long
    // It opens at the end, and stays there as its first size comes.
    m_view.setLaidOutPage(visibleRowCount());
}

void ReceiveBox::followOtherViews()
{
    ReceiveView::Others others;
    others.reading = [this] {
        return reading();
    };
    others.appended = [this](const ReceiveView::Change &change) {
        contentAppended(change);
    };
    others.replaced = [this] {
        contentReplaced();
    };
    m_view.setOthers(std::move(others));
}

} // namespace ostrel
