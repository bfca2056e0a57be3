#include "core/view/receiveview.h"

#include "core/history/readtimes.h"
#include "core/text/codepoints.h"

#include <algorithm>
#include <new>

namespace ostrel {

ReceiveView::ReceiveView()
    : ReceiveView(std::make_shared<ReceiveHistory>())
{}

ReceiveView::ReceiveView(const ReceiveStore::Options &options)
    : ReceiveView(std::make_shared<ReceiveHistory>(options))
{}

ReceiveView::ReceiveView(std::shared_ptr<ReceiveHistory> history)
    : m_history(std::move(history))
    , m_store(m_history->store())
{
    m_history->attach(this);
}

ReceiveView::~ReceiveView()
{
    m_job.reset(); // its worker reads the history
    m_history->detach(this);
}

qint64 ReceiveView::Change::moved(qint64 position) const
{
    if (!replaced)
        return position;
    if (position >= replacement.at + replacement.removed)
        return position - replacement.removed + replacement.inserted;
    return std::min(position, replacement.at);
}

qint64 ReceiveView::maxTop(int page) const
{
    return std::max<qint64>(0, m_layout.rowCount() - page);
}

bool ReceiveView::setTop(qint64 row, int page)
{
    const qint64 top = std::clamp<qint64>(row, 0, maxTop(page));
    m_atEnd = top >= maxTop(page) && (!m_job || m_windowAtEnd);
    if (top == m_top)
        return false;
    m_top = top;
    return true;
}

// Content that no read brought, such as text set by the program, has no read time.
template <typename Store>
ReceiveView::Change ReceiveView::appendWith(Store store, const Reading &reading, qint64 readAt)
{
    const qint64 oldLength = m_store.length();
    m_store.setReadTime(readAt);
    try {
        store();
    } catch (const std::bad_alloc &) {
        // Out of memory: the oldest content gives way to a mark, rather than the run ending.
        m_store.relieveMemory();
    }
    return arrived(oldLength, reading);
}

// The store says once what gave way; every view of it follows that.
ReceiveView::Change ReceiveView::arrived(qint64 oldLength, const Reading &reading)
{
    ReceiveStore::Replacement replacement;
    const bool replaced = m_store.takeReplacement(&replacement);
    const Change change = follow(oldLength, replaced, replacement, reading);
    m_history->forOthers(
        this, [&](ReceiveView &other) { other.othersArrived(oldLength, replaced, replacement); });
    return change;
}

void ReceiveView::othersArrived(qint64 oldLength, bool replaced,
                                const ReceiveStore::Replacement &replacement)
{
    Reading reading;
    reading.page = m_laidOutPage;
    if (m_others.reading)
        reading = m_others.reading();
    const Change change = follow(oldLength, replaced, replacement, reading);
    if (m_others.appended)
        m_others.appended(change);
}

ReceiveView::Change ReceiveView::follow(qint64 oldLength, bool replaced,
                                        const ReceiveStore::Replacement &replacement,
                                        const Reading &reading)
{
    const int page = reading.page;
    Change change;
    change.oldLength = oldLength;
    change.replaced = replaced;
    change.replacement = replacement;
    if (change.replaced && m_job) {
        replacedDuringRelayout(change, page);
    } else if (change.replaced) {
        followReplacement(change, page);
    } else {
        // Rows below the view need no repaint; the scroll bar shows that they came.
        change.inView = !belowView(m_layout.rowOf(change.oldLength), page);
        m_layout.extend(change.oldLength);
        // The rows shown during a relayout end where they were laid out to; a view that follows
        // the end is shown the newest rows again, rather than left where they ran out.
        if (m_job && m_windowAtEnd && m_atEnd && m_layout.windowFull())
            showEnd(page, true);
    }
    // The view stays put. One that showed the end keeps counting as at the end while nobody
    // reads, so that the end can be followed; under a selection the end has moved away from it.
    const bool selecting =
        reading.dragging || change.moved(reading.anchor) != change.moved(reading.caret);
    if (m_top < maxTop(page) && selecting)
        m_atEnd = false;
    if (selecting || !m_atEnd)
        m_unseen = true;
    return change;
}

// What follows the mark moved, and so may the view.
void ReceiveView::followReplacement(const Change &change, int page)
{
    const qint64 row = topRowAfter([&] { m_layout.replaced(change.replacement); },
                                   [&change](qint64 position) { return change.moved(position); });
    m_top = std::clamp<qint64>(row, 0, maxTop(page));
}

ReceiveView::Change ReceiveView::appendText(QStringView text, const Reading &reading)
{
    return appendWith([&] { m_store.appendText(text); }, reading);
}

ReceiveView::Change ReceiveView::appendLatin1(QByteArrayView text, const Reading &reading)
{
    return appendWith([&] { m_store.appendLatin1(text); }, reading);
}

ReceiveView::Change ReceiveView::appendHex(QByteArrayView bytes, const Reading &reading)
{
    return appendWith([&] { m_store.appendHex(bytes); }, reading);
}

ReceiveView::Change ReceiveView::append(const ReceivedInput &input, const Reading &reading)
{
    return appendWith(
        [&] {
            if (input.binary) {
                m_store.appendHex(input.bytes);
                return;
            }
            if (!input.ascii.isEmpty())
                m_store.appendLatin1(input.ascii);
            if (!input.text.isEmpty())
                m_store.appendText(input.text);
        },
        reading, input.readAt);
}

ReceiveView::Change ReceiveView::relieveMemory(const Reading &reading)
{
    const qint64 oldLength = m_store.length();
    m_store.relieveMemory();
    if (m_store.length() == oldLength) {
        Change nothing;
        nothing.oldLength = oldLength;
        nothing.changed = false;
        return nothing;
    }
    return arrived(oldLength, reading);
}

bool ReceiveView::setText(QStringView text)
{
    if (m_store.equals(text))
        return false;
    m_store.clear();
    m_store.appendText(text);
    restartAll();
    return true;
}

bool ReceiveView::clear()
{
    if (m_store.isEmpty())
        return false;
    m_store.clear();
    restartAll();
    return true;
}

bool ReceiveView::measurePending(int budget, int page)
{
    m_advances.setBudget(budget);
    if (m_advances.measurePending() == 0)
        return false;
    // Like an arrival, it leaves the view where it was; one that follows the end still does.
    relayoutKeepingTop([this] { m_layout.remeasured(); }, false, page);
    return true;
}

void ReceiveView::restartAll()
{
    ReceiveStore::Replacement ignored; // laid out again whole anyway
    m_store.takeReplacement(&ignored);
    restart();
    m_history->forOthers(this, [](ReceiveView &other) {
        other.restart();
        if (other.m_others.replaced)
            other.m_others.replaced();
    });
}

void ReceiveView::restart()
{
    m_job.reset();
    m_layout.relayout();
    m_top = 0;
    m_atEnd = true;
}

QString ReceiveView::shownRowText(qint64 row) const
{
    if (row < 0 || row >= m_layout.rowCount())
        return {};
    const RowLayout::Row at = m_layout.rowAt(row);
    QString shown = m_store.mid(at.start, at.end - at.start);
    toShown(shown);
    return shown;
}

void ReceiveView::toShown(QString &text)
{
    char16_t *units = reinterpret_cast<char16_t *>(text.data());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (codepoints::isPairAt(text, i))
            ++i; // a whole pair is drawn as it is
        else
            units[i] = char16_t(shownChar(units[i]));
    }
}

qint64 ReceiveView::rowStamp(const RowLayout::Row &row, bool startsLine) const
{
    if (row.start >= m_store.length())
        return ReadTimes::kNone;
    if (!startsLine && m_store.runAt(row.start).kind != ReceiveStore::Kind::Hex)
        return ReadTimes::kNone;
    return m_store.readTimeAt(row.start);
}

} // namespace ostrel
