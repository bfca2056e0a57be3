#pragma once

#include <QDateTime>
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
// The send line (a line edit with its line end and its hex toggle): the toggle's caption, the
// line end selector's tip, and why a hex-mode text is no list of bytes; %1 is the place,
// counted in characters from 1, and %2 the character.
inline const QString kSendLineHexCaption = QStringLiteral("十六进制");
inline const QString kSendLineLineEndTip = QStringLiteral("行尾");
inline const QString kHexListEmptyReason = QStringLiteral("没有要发送的字节");
inline const QString kHexListNotDigitReason = QStringLiteral("第%1个字符“%2”不是十六进制数字");
inline const QString kHexListOddDigitsReason =
    QStringLiteral("第%1个字符起的数字个数为奇数，每个字节两位");
inline const QString kHexListBarePrefixReason = QStringLiteral("第%1个字符起的0x后没有数字");
inline const QString kInvalidPeriodText =
    QStringLiteral("自动发送周期须为0到2147483647之间的整数毫秒");
// The virtual board, asked for on the command line, did not start.
inline const QString kBoardFailedText = QStringLiteral("无法启动虚拟开发板");

// Why a save over an existing file could not begin where the folder takes no new file (/proc),
// whose system reason would say the file does not exist.
inline const QString kNoNewFileReason = QStringLiteral("所在文件夹不能新建文件，无法替换");

// A port number's tooltip when no device answers to it.
QString deviceNotFoundTip(const QString &name);

// The receive history's: the line that stands where content was given up, the words that say
// what could not be read back, and the reasons.
QString dropNotice(qint64 bytes, const QString &reason);
QString unreadableReason(qint64 bytes, const QString &error);
inline const QString kDiskWriteFailedReason = QStringLiteral("无法写入磁盘");
inline const QString kDiskTooSlowReason = QStringLiteral("写入磁盘太慢");
inline const QString kOutOfMemoryReason = QStringLiteral("内存不足");

// Files: the save target and the running log (core/files).
// A save's path names what exists and is no regular file (a device, a FIFO, a folder).
inline const QString kNotRegularFileReason = QStringLiteral("不是普通文件");
// The running log was stopped while its file did not answer: what had not been written.
QString logAbandonedReason(qint64 bytes);
// The running log stopped: the disk could not keep up with the line.
inline const QString kLogFellBehindReason = QStringLiteral("写入速度跟不上接收速度");

// Why a file could not be opened or written, for the errors a user meets (core/files/systemreason).
inline const QString kReasonNoPermission = QStringLiteral("没有权限");
inline const QString kReasonNotAllowed = QStringLiteral("不允许这样操作");
inline const QString kReasonReadOnly = QStringLiteral("文件系统是只读的");
inline const QString kReasonDiskFull = QStringLiteral("磁盘已满");
inline const QString kReasonQuota = QStringLiteral("超出了磁盘配额");
inline const QString kReasonNotFound = QStringLiteral("文件或文件夹不存在");
inline const QString kReasonNotAFolder = QStringLiteral("路径中有一项不是文件夹");
inline const QString kReasonIsAFolder = QStringLiteral("这是一个文件夹");
inline const QString kReasonNoReader = QStringLiteral("没有程序在读取这个管道");
inline const QString kReasonReaderGone = QStringLiteral("读取的一方已经关闭");
inline const QString kReasonIoError = QStringLiteral("读写设备时出错");
inline const QString kReasonTooLarge = QStringLiteral("文件太大");
inline const QString kReasonNameTooLong = QStringLiteral("文件名太长");
inline const QString kReasonBadName = QStringLiteral("文件名无效");
inline const QString kReasonBusy = QStringLiteral("设备或资源正忙");
inline const QString kReasonInUse = QStringLiteral("文件正被其他程序使用");
inline const QString kReasonLinkLoop = QStringLiteral("符号链接层数太多");
inline const QString kReasonTooManyOpen = QStringLiteral("打开的文件太多");
inline const QString kReasonNotReady = QStringLiteral("设备未就绪");
inline const QString kReasonConnectionLost = QStringLiteral("网络连接已断开");

// Why a settings text is refused, field by field.
inline const QString kSettingsFieldsText =
    QStringLiteral("设置须为“波特率,校验位,数据位,停止位”四项");
inline const QString kBaudRateNotDecimalText = QStringLiteral("波特率须为十进制整数");
QString baudRateUnsupportedText(qint64 baudRate);
inline const QString kParityRefusedText = QStringLiteral("校验位须为 N、O 或 E");
inline const QString kDataBitsNotDecimalText = QStringLiteral("数据位须为十进制整数");
QString dataBitsUnsupportedText(qint64 dataBits);
inline const QString kStopBitsNotDecimalText = QStringLiteral("停止位须为十进制整数");
QString stopBitsUnsupportedText(qint64 stopBits);

// The time update's first line: the time and the date as a person reads them.
QString timeAndDateText(const QDateTime &now);

// The port's reasons, as errorString() gives them after a failed call.
inline const QString kPortNumberWhileOpenText = QStringLiteral("串口打开时不能更换端口号");
inline const QString kPortNumberRangeText = QStringLiteral("端口号须在 1 到 16 之间");
inline const QString kDeviceBusyText = QStringLiteral("设备正被其他程序占用");
inline const QString kPortNotOpenText = QStringLiteral("串口未打开");
inline const QString kOutputFullText = QStringLiteral("发送缓冲区已满");
// The device refused a settings text, for the system's reason.
QString settingsRefusedText(const QString &reason);
QString noDeviceForPortText(int portNumber);

// Saved commands (快捷发送): the panel's refusals of a file and of an entry. An import is
// refused as a whole; %1 is the entry's number, from 1.
inline const QString kQuickSendImportFailedText = QStringLiteral("无法导入快捷发送列表");
inline const QString kQuickSendExportFailedText = QStringLiteral("无法导出快捷发送列表");
QString quickSendTooLargeReason(qint64 bytes);
QString quickSendNotJsonReason(qint64 byteNumber);
inline const QString kQuickSendOtherFormatReason = QStringLiteral("不是快捷发送列表文件");
inline const QString kQuickSendBadVersionReason = QStringLiteral("文件的版本号无效");
QString quickSendFutureVersionReason(const QString &version, int readable);
inline const QString kQuickSendNoEntriesReason = QStringLiteral("文件中没有条目列表");
QString quickSendTooManyReason(qint64 entries, int most);
QString quickSendNotEntryReason(int number);
QString quickSendFieldTypeReason(int number, const QString &field);
QString quickSendLineEndReason(int number, const QString &lineEnd);
QString quickSendEntryReason(int number, const QString &reason);
inline const QString kQuickSendNoNameReason = QStringLiteral("没有名称");
QString quickSendTextTooLongReason(qint64 characters);
inline const QString kQuickSendFullReason = QStringLiteral("快捷发送最多32项");
// Sending a file: the bar's captions and progress, the file dialog's title, and the message when
// a send stops short, with its reasons.
inline const QString kFileSendCaption = QStringLiteral("发送文件…");
inline const QString kFileSendCancelCaption = QStringLiteral("取消");
inline const QString kFileSendDialogTitle = QStringLiteral("发送文件");
// What has gone of the whole; a total below 0 (a pipe) is not known.
QString fileSendProgressText(qint64 sent, qint64 total);
// The time left; below 0 while unknown.
QString fileSendTimeLeftText(qint64 msecs);
QString fileSendStoppedText(qint64 sent);
QString fileSendReadFailedReason(const QString &reason);
inline const QString kFileSendPortClosedReason = QStringLiteral("串口已关闭");
inline const QString kFileSendDeviceLostReason = QStringLiteral("设备已断开");
// The large window: the receive box's entry that opens it, and its title.
inline const QString kOpenReceiveWindowCaption = QStringLiteral("在新窗口中查看");
QString receiveWindowTitle();

} // namespace ostrel::texts
