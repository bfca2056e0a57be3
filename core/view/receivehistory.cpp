/*
 * Unregisters a view from the shared history, keeping the others' order.
 */
#include "core/view/receivehistory.h"

#include <algorithm>

namespace ostrel {

void ReceiveHistory::detach(ReceiveView *view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

} // namespace ostrel
