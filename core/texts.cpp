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

QString dropNotice(qint64 bytes, const QString &reason)
{
    return QStringLiteral("[已丢弃较早的 %1 字节：%2]\n").arg(bytes).arg(reason);
}

QString unreadableReason(qint64 bytes, const QString &error)
{
    return QStringLiteral("无法读取较早的 %1 字节：%2").arg(bytes).arg(error);
}

QString logAbandonedReason(qint64 bytes)
{
    return QStringLiteral("文件没有响应，%1 字节没有写入").arg(bytes);
}

QString baudRateUnsupportedText(qint64 baudRate)
{
    return QStringLiteral("不支持波特率 %1").arg(baudRate);
}

QString dataBitsUnsupportedText(qint64 dataBits)
{
    return QStringLiteral("系统不支持 %1 位数据位").arg(dataBits);
}

QString stopBitsUnsupportedText(qint64 stopBits)
{
    return QStringLiteral("不支持 %1 位停止位").arg(stopBits);
}

QString timeAndDateText(const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    return QStringLiteral("%1时%2分%3秒  %4年%5月%6日")
        .arg(time.hour())
        .arg(time.minute())
        .arg(time.second())
        .arg(date.year())
        .arg(date.month())
        .arg(date.day());
}

QString settingsRefusedText(const QString &reason)
{
    return QStringLiteral("设备不接受该设置：%1").arg(reason);
}

QString noDeviceForPortText(int portNumber)
{
    return QStringLiteral("没有与 COM%1 对应的串口设备").arg(portNumber);
}

QString receiveWindowTitle()
{
    return QStringLiteral("接收区 — ") + programTitle();
}

} // namespace ostrel::texts
