#pragma once

#include "core/send/sendparsing.h"

#include <QObject>

namespace ostrel {

// The line end a character-mode send puts after its text, held once so that every view of it
// (the send box's 行尾 menu, a send line's selector) shows the same choice.
class LineEndSetting : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    LineEnd value() const { return m_value; }
    // Says changed only when the value is another.
    void setValue(LineEnd value);

signals:
    void changed(ostrel::LineEnd value);

private:
    LineEnd m_value = LineEnd::None;
};

} // namespace ostrel
