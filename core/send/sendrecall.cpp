/*
 * Keeps a bounded history of sent texts and steps cursors through it. add() drops the oldest
 * entries and counts every call; a cursor whose count is behind restarts at the newest on its next
 * step.
 */
#include "core/send/sendrecall.h"

namespace ostrel {

void SendRecall::add(const QString &text)
{
    if (!text.isEmpty() && (m_entries.isEmpty() || m_entries.last() != text)) {
        m_entries.append(text);
        m_totalUnits += text.size();
        // The newest always stays, whatever its size.
        while (m_entries.size() > kMaxEntries
               || (m_totalUnits > kMaxTotalUnits && m_entries.size() > 1)) {
            m_totalUnits -= m_entries.takeFirst().size();
            ++m_dropped;
        }
    }
    // Counts sends that kept nothing too, so repeating the newest text still restarts each cursor.
    ++m_adds;
}

qsizetype SendRecall::indexOf(Cursor &cursor) const
{
    if (cursor.adds != m_adds) {
        // With 3 dropped and 100 held, position 103 gives index 100, one past the newest.
        cursor = {m_dropped + m_entries.size(), m_adds, {}};
    }
    return qsizetype(cursor.position - m_dropped);
}

std::optional<QString> SendRecall::older(Cursor &cursor, const QString &editing)
{
    const qsizetype index = indexOf(cursor);
    if (index <= 0)
        return std::nullopt;
    // Only the step off the edited text saves it; later steps must not overwrite it.
    if (index == m_entries.size())
        cursor.editing = editing;
    --cursor.position;
    return m_entries.at(index - 1);
}

std::optional<QString> SendRecall::newer(Cursor &cursor)
{
    const qsizetype index = indexOf(cursor);
    if (index >= m_entries.size())
        return std::nullopt;
    ++cursor.position;
    return index + 1 == m_entries.size() ? cursor.editing : m_entries.at(index + 1);
}

} // namespace ostrel
