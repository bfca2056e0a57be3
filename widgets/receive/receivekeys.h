#pragma once

#include "core/view/receivecursor.h"

#include <optional>

class QKeyEvent;

namespace ostrel {

// A key that moves the receive box's caret: how, and whether it selects on the way.
struct KeyMove
{
    ReceiveCursor::Move kind = ReceiveCursor::Move::NextChar;
    bool select = false;
};

// The platform's keys for caret moves, with and without selecting; nothing for any other key.
std::optional<KeyMove> keyMove(const QKeyEvent &event);

} // namespace ostrel
