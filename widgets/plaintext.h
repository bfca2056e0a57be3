#pragma once

#include <QString>

namespace ostrel {

// A tooltip that shows the text exactly as written. Qt takes a tooltip that looks like markup
// for rich text, and some tooltips hold what comes from outside: a USB product string that the
// device chooses itself, a path from the environment, a system's reason.
QString plainToolTip(const QString &text);

} // namespace ostrel
