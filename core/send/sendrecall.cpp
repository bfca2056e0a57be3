#include "core/send/sendrecall.h"

namespace ostrel {

void SendRecall::add(const QString &text)
{
    if (!text.isEmpty() && (m_entries.isEmpty() || m_entries.last() != text)) {
        m_entries.append(text);
        m_totalUnits += text.size();
        // The newest always stays, whatever its size.
        while (m_entries.size() > kMaxEntries
               || (m_totalUnits > kMaxTotalUnits && m_entries.size() > 1))
            m_totalUnits -= m_entries.takeFirst().size();
    }
    m_position = m_entries.size();
    m_editing.clear();
}

std::optional<QString> SendRecall::older(const QString &editing)
{
    if (m_position == 0)
        return std::nullopt;
    if (m_position == m_entries.size())
        m_editing = editing;
    return m_entries.at(--m_position);
}

std::optional<QString> SendRecall::newer()
{
    if (m_position >= m_entries.size())
        return std::nullopt;
    ++m_position;
    return m_position == m_entries.size() ? m_editing : m_entries.at(m_position);
}

} // namespace ostrel
