#pragma once

#include <QObject>

#include <utility>

namespace ostrel {

// Connects a menu entry's signal to what it does, run once the menu has closed and its
// activation has returned. A modal dialog (a file dialog, a message box) run inside the
// activation spins an event loop while the menu's code is still on the stack, and a menu that
// deletes itself on closing can go under it: under Wine that crashed. The context must outlive
// the menu, or the queued call would go with it.
template <typename Entry, typename Signal, typename Context, typename Slot>
QMetaObject::Connection connectAfterMenu(const Entry *entry, Signal signal, const Context *context,
                                         Slot &&slot)
{
    return QObject::connect(entry, signal, context, std::forward<Slot>(slot), Qt::QueuedConnection);
}

} // namespace ostrel
