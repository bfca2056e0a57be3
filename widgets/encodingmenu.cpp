/*
 * Builds the two context-menu submenus for choosing a text encoding and a line end, and supplies
 * the names they show. Both go through one template, which turns a list of values into exclusive
 * checkable actions and passes the value picked to the caller's function. No choice is stored
 * here: the current value is read once, to place the check mark.
 */
#include "widgets/encodingmenu.h"

#include <QActionGroup>
#include <QMenu>

namespace ostrel {

namespace {

// A submenu of checkable choices, one of them checked, each calling chosen with its value.
template <typename Value>
QMenu *addChoiceMenu(QMenu *menu, const QString &title, const QString &objectName,
                     const QList<Value> &values, QString (*name)(Value), Value current,
                     std::function<void(Value)> chosen)
{
    QMenu *submenu = menu->addMenu(title);
    submenu->setObjectName(objectName);
    auto *group = new QActionGroup(submenu);
    for (const Value value : values) {
        QAction *action = submenu->addAction(name(value));
        action->setCheckable(true);
        // A current value that is not in the list leaves every action unchecked.
        action->setChecked(value == current);
        action->setActionGroup(group);
        // triggered, unlike toggled, is not emitted by setChecked(), so marking the current value
        // above calls nothing. Picking the entry already checked does call chosen again, with the
        // same value.
        QObject::connect(action, &QAction::triggered, submenu, [chosen, value] { chosen(value); });
    }
    return submenu;
}

} // namespace

QString textEncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::System:
        return QStringLiteral("系统默认");
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Gb18030:
        return QStringLiteral("GB18030");
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return {};
}

QMenu *addEncodingMenu(QMenu *menu, TextEncoding current, std::function<void(TextEncoding)> chosen)
{
    menu->addSeparator();
    return addChoiceMenu(menu, QStringLiteral("编码"), QStringLiteral("encoding"),
                         availableTextEncodings(), &textEncodingName, current, std::move(chosen));
}

QString lineEndName(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::None:
        return QStringLiteral("无");
    case LineEnd::Cr:
        return QStringLiteral("CR");
    case LineEnd::Lf:
        return QStringLiteral("LF");
    case LineEnd::CrLf:
        return QStringLiteral("CR LF");
    }
    return {};
}

QMenu *addLineEndMenu(QMenu *menu, LineEnd current, std::function<void(LineEnd)> chosen)
{
    const QList<LineEnd> lineEnds{LineEnd::None, LineEnd::Cr, LineEnd::Lf, LineEnd::CrLf};
    return addChoiceMenu(menu, QStringLiteral("行尾"), QStringLiteral("lineEnd"), lineEnds,
                         &lineEndName, current, std::move(chosen));
}

} // namespace ostrel
