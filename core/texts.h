#pragma once

#include <QString>

// The program's fixed texts, each written once: the title, the captions that are states, the
// instructions, the time notice and the texts of its message boxes.
namespace ostrel::texts {

// The window's caption, and the title of the program's own message boxes; set by the build.
QString programTitle();

// Command5's caption is the open state, Command7's the automatic-send state: handlers compare
// with these.
inline const QString kOpenPortCaption = QStringLiteral("打开串口");  // closed; a click opens
inline const QString kClosePortCaption = QStringLiteral("关闭串口"); // open, as the user asked
inline const QString kAutoSendCaption = QStringLiteral("自动发送");  // automatic send is off
inline const QString kStopAutoSendCaption = QStringLiteral("关闭自动发送"); // it is on

// What 使用说明 writes: the maker and its web address on the first line, then the note.
QString instructions();
// What the time update writes after the time and date: compare the board's answer.
inline const QString kTimeNotice =
    QStringLiteral("时间已经更新，并通过串口发送，并接收返回值，返回值应等于发送区的值，"
                   "如果返回值不正确，请检查下位机程序和波特率是否正确！");

// A failed open or close: the text and the title.
inline const QString kOpenFailedText = QStringLiteral("无效端口号");
inline const QString kOpenFailedTitle = QStringLiteral("rovizo");
// A send while the port is closed.
inline const QString kOpenPortFirstText = QStringLiteral("请打开串口");
// A hex-mode send box that is no byte: the text and the line under it.
inline const QString kInvalidHexText = QStringLiteral("请输入00到FF之间的十六进制数");
inline const QString kInvalidHexDetail =
    QStringLiteral("十六进制发送一次发送一个字节：只写数字，不加0x前缀，例如 7F。");
// A paste or a drop cut to what the send box holds: the text and the line under it.
QString sendBoxFullText(qint64 characters);
inline const QString kSendBoxFullDetail =
    QStringLiteral("粘贴或拖入的内容超出了这个长度，超出的部分没有放入发送区。");
inline const QString kInvalidPeriodText =
    QStringLiteral("自动发送周期须为0到2147483647之间的整数毫秒");
// The virtual board, asked for on the command line, did not start.
inline const QString kBoardFailedText = QStringLiteral("无法启动虚拟开发板");

// A port number's tooltip when no device answers to it.
QString deviceNotFoundTip(const QString &name);

// The port's reasons, as errorString() gives them after a failed call.
inline const QString kPortNumberWhileOpenText = QStringLiteral("串口打开时不能更换端口号");
inline const QString kPortNumberRangeText = QStringLiteral("端口号须在 1 到 16 之间");
inline const QString kDeviceBusyText = QStringLiteral("设备正被其他程序占用");
inline const QString kPortNotOpenText = QStringLiteral("串口未打开");
inline const QString kOutputFullText = QStringLiteral("发送缓冲区已满");
// The device refused a settings text, for the system's reason.
QString settingsRefusedText(const QString &reason);
QString noDeviceForPortText(int portNumber);

} // namespace ostrel::texts
