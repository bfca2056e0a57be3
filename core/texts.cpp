#include "core/texts.h"

#include "core/buildconfig.h"

namespace ostrel::texts {

QString programTitle()
{
    return QString::fromUtf8(buildconfig::kTitle);
}

QString instructions()
{
    return QStringLiteral("Quenlar ") + QString::fromUtf8(buildconfig::kMakerUrl)
           + QStringLiteral("\r\n"
                            "该软件是为Quenlar产品专门设计，不完全等同于其他串口调试软件，"
                            "但基本使用原理和方法相同，欢迎到论坛对此软件提出宝贵意见和建议!");
}

QString sendBoxFullText(qint64 characters)
{
    return QStringLiteral("发送区最多容纳%1个字符").arg(characters);
}

QString deviceNotFoundTip(const QString &name)
{
    return QStringLiteral("%1：未找到设备").arg(name);
}

QString settingsRefusedText(const QString &reason)
{
    return QStringLiteral("设备不接受该设置：%1").arg(reason);
}

QString noDeviceForPortText(int portNumber)
{
    return QStringLiteral("没有与 COM%1 对应的串口设备").arg(portNumber);
}

} // namespace ostrel::texts
