/*
 * Builds the texts that depend on a build setting or on values given at the call; the constant
 * ones sit in the header. The functions keep no state, so they can be called in any order. Message
 * templates are filled by chained arg() calls, each replacing the lowest-numbered placeholder
 * left, so the numbers in a template and the order of its calls must change together.
 */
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
    // The reason goes in last, so a percent sign inside it is not taken for a placeholder. The
    // closing line feed keeps the notice on a line of its own.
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
    // Numbers are not padded here: 09:07:02 reads 9时7分2秒.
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

QString quickSendTooLargeReason(qint64 bytes)
{
    // Whole-number division drops the fraction: 1572864 bytes shows as 1 MB, and a limit under
    // 1048576 would show as 0.
    return QStringLiteral("文件太大，快捷发送列表不超过%1 MB").arg(bytes / (1024 * 1024));
}

QString quickSendNotJsonReason(qint64 byteNumber)
{
    return QStringLiteral("不是有效的JSON文件：第%1个字节附近有错").arg(byteNumber);
}

QString quickSendFutureVersionReason(const QString &version, int readable)
{
    return QStringLiteral("文件的版本是%1，这个程序只能读取版本%2").arg(version).arg(readable);
}

QString quickSendTooManyReason(qint64 entries, int most)
{
    return QStringLiteral("文件中有%1项，最多%2项").arg(entries).arg(most);
}

QString quickSendNotEntryReason(int number)
{
    // The number is printed as passed, so a caller holding an index from 0 must add 1.
    return QStringLiteral("第%1项不是条目").arg(number);
}

QString quickSendFieldTypeReason(int number, const QString &field)
{
    return QStringLiteral("第%1项的“%2”缺少或类型不对").arg(number).arg(field);
}

QString quickSendLineEndReason(int number, const QString &lineEnd)
{
    return QStringLiteral("第%1项的行尾“%2”无法识别").arg(number).arg(lineEnd);
}

QString quickSendEntryReason(int number, const QString &reason)
{
    // Wraps a finished reason, such as the one from quickSendTextTooLongReason, behind the entry's
    // number.
    return QStringLiteral("第%1项：%2").arg(number).arg(reason);
}

QString quickSendTextTooLongReason(qint64 characters)
{
    return QStringLiteral("内容超过%1个字符").arg(characters);
}

QString fileSendProgressText(qint64 sent, qint64 total)
{
    // Zero is a known total, so an empty file reads 0 / 0.
    if (total < 0)
        return QStringLiteral("已发送 %1 字节").arg(sent);
    return QStringLiteral("已发送 %1 / %2 字节").arg(sent).arg(total);
}

QString fileSendTimeLeftText(qint64 msecs)
{
    if (msecs < 0)
        return QStringLiteral("剩余时间未知");
    // Rounds up, so 1 ms still shows 0:01 and 0:00 appears only when nothing is left.
    const qint64 seconds = (msecs + 999) / 1000;
    // The minutes wrap at 60 and only the seconds are padded: 65 seconds gives 1:05.
    const QString minutesSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return QStringLiteral("剩余 %1").arg(minutesSeconds);
    // Behind an hour the minutes need two digits as well: 3725 seconds leaves 2:05, which is
    // padded to 02:05 and shown as 1:02:05.
    return QStringLiteral("剩余 %1:%2")
        .arg(seconds / 3600)
        .arg(minutesSeconds.rightJustified(5, QLatin1Char('0')));
}

QString fileSendStoppedText(qint64 sent)
{
    return QStringLiteral("文件发送中止，已发送 %1 字节").arg(sent);
}

QString fileSendReadFailedReason(const QString &reason)
{
    return QStringLiteral("无法读取文件：%1").arg(reason);
}

QString receiveWindowTitle()
{
    return QStringLiteral("接收区 — ") + programTitle();
}

} // namespace ostrel::texts
