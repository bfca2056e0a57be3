/*
 * Stores a new line end before signalling it, so slots reading value() agree.
 */
#include "core/send/lineendsetting.h"

namespace ostrel {

void LineEndSetting::setValue(LineEnd value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit changed(value);
}

} // namespace ostrel
