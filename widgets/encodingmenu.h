#pragma once

#include "core/send/sendparsing.h"
#include "core/text/textdecoder.h"

#include <QString>

#include <functional>

class QMenu;

namespace ostrel {

// The encoding's name as the menus show it.
QString textEncodingName(TextEncoding encoding);

// Adds the 编码 submenu to a context menu: the encodings this build offers, with the one in
// force checked. Choosing one calls chosen with it. Returns the submenu, which menu owns.
QMenu *addEncodingMenu(QMenu *menu, TextEncoding current, std::function<void(TextEncoding)> chosen);

// The line end's name as the menu shows it: 无, CR, LF or CR LF.
QString lineEndName(LineEnd lineEnd);

// Adds the 行尾 submenu, in the same way, with the line end in force checked.
QMenu *addLineEndMenu(QMenu *menu, LineEnd current, std::function<void(LineEnd)> chosen);

} // namespace ostrel
