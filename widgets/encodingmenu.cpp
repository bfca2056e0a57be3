#include "widgets/encodingmenu.h"

#include <QActionGroup>
#include <QMenu>

namespace ostrel {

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
    return {};
}

QMenu *addEncodingMenu(QMenu *menu, TextEncoding current, std::function<void(TextEncoding)> chosen)
{
    menu->addSeparator();
    QMenu *submenu = menu->addMenu(QStringLiteral("编码"));
    submenu->setObjectName(QStringLiteral("encoding"));
    auto *group = new QActionGroup(submenu);
    for (const TextEncoding encoding : availableTextEncodings()) {
        QAction *action = submenu->addAction(textEncodingName(encoding));
        action->setCheckable(true);
        action->setChecked(encoding == current);
        action->setActionGroup(group);
        QObject::connect(action, &QAction::triggered, submenu,
                         [chosen, encoding] { chosen(encoding); });
    }
    return submenu;
}

} // namespace ostrel
