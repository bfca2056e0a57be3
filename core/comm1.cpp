#include "core/comm1.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace ostrel {
namespace {

Comm1::CommError openError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return Comm1::DeviceNotFoundError;
    case QSerialPort::PermissionError:
        return Comm1::PermissionError;
    default:
        return Comm1::OpenError;
    }
}

// How many leading bytes are below 0x80, eight at a time.
qsizetype asciiPrefix(QByteArrayView bytes)
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < size && !(uchar(data[i]) & 0x80))
        ++i;
    return i;
}

} // namespace

Comm1::Comm1(QObject *parent)
    : QObject(parent)
    , m_encoder(QStringConverter::System)
{
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_reopenTimer.setInterval(kReopenPollMs);

    connect(&m_port, &QSerialPort::readyRead, this, [this] { raise(kEventReceive); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &Comm1::onPortError);
    connect(&m_reopenTimer, &QTimer::timeout, this, &Comm1::tryReopen);
}

Comm1::~Comm1()
{
    m_reopenTimer.stop();
    if (m_port.isOpen())
        (void)setPortOpen(false);
}

void Comm1::report(CommError error, const QString &reason)
{
    m_error = error;
    m_errorString = reason;
    emit errorOccurred(error);
}

bool Comm1::fail(CommError error, const QString &reason)
{
    report(error, reason);
    return false;
}

void Comm1::clearError()
{
    m_error = NoError;
    m_errorString.clear();
}

bool Comm1::setCommPort(int portNumber)
{
    if (m_port.isOpen())
        return fail(PortNumberError, QStringLiteral("串口打开时不能更换端口号"));
    if (portNumber < 1 || portNumber > 16)
        return fail(PortNumberError, QStringLiteral("端口号须在 1 到 16 之间"));
    m_commPort = portNumber;
    // A new number means a new device: stop waiting for the old one to come back.
    m_reopenTimer.stop();
    m_lostPath.clear();
    return true;
}

bool Comm1::setSettings(const QString &text)
{
    SettingsError error;
    const std::optional<SerialSettings> parsed = parseSettings(text, &error);
    if (!parsed) {
        m_settingsError = error;
        return fail(SettingsRefusedError, error.reason);
    }
    // The poll writes the same text every 100 ms; reconfiguring a real adapter that often can
    // glitch the line, so settings already in force leave the device alone.
    if (*parsed != m_settings && m_port.isOpen() && !applySettings(*parsed)) {
        const QString reason = m_port.errorString();
        (void)applySettings(m_settings);
        m_settingsError = {SettingsField::Whole,
                           QStringLiteral("设备不接受该设置：%1").arg(reason)};
        return fail(SettingsRefusedError, m_settingsError.reason);
    }
    m_settings = *parsed;
    m_settingsText = text;
    m_settingsError = {};
    return true;
}

bool Comm1::applySettings(const SerialSettings &settings)
{
    return m_port.setBaudRate(settings.baudRate) && m_port.setParity(settings.parity)
           && m_port.setDataBits(settings.dataBits) && m_port.setStopBits(settings.stopBits);
}

bool Comm1::setPortOpen(bool open)
{
    if (!open) {
        m_reopenTimer.stop();
        m_lostPath.clear();
        m_held.clear();
        m_decoder.reset();
        if (!m_port.isOpen())
            return true;
        m_port.close();
        releaseLock();
        return true;
    }
    if (m_port.isOpen())
        return true;

    m_reopenTimer.stop();
    m_lostPath.clear();
    m_held.clear();
    m_decoder.reset();
    const PortDevice device = m_resolver(m_commPort);
    m_devicePath = device.path;
    if (device.path.isEmpty())
        return fail(DeviceNotFoundError,
                    QStringLiteral("没有与 COM%1 对应的串口设备").arg(m_commPort));
    return openDevice(device.path);
}

bool Comm1::openDevice(const QString &path)
{
#ifdef Q_OS_UNIX
    // QSerialPort's own exclusion (TIOCEXCL) does not hold against root, and its lock files live
    // in a folder that need not be writable; an advisory lock on the device node is honoured by
    // every process that asks for it, this one included. It is taken on a descriptor of its own,
    // before QSerialPort's exclusive open would keep a second descriptor out.
    const QByteArray native = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    const int lockFd = ::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(lockFd);
        if (why == EWOULDBLOCK)
            return fail(DeviceBusyError, QStringLiteral("设备正被其他程序占用"));
        return fail(OpenError, QString::fromLocal8Bit(std::strerror(why)));
    }
    m_lockFd = lockFd;
#endif
    m_port.setPortName(path);
    if (!applySettings(m_settings) || !m_port.open(QIODevice::ReadWrite)) {
        releaseLock();
        return fail(openError(m_port.error()), m_port.errorString());
    }
    return true;
}

void Comm1::releaseLock()
{
#ifdef Q_OS_UNIX
    if (m_lockFd >= 0)
        ::close(m_lockFd);
#endif
    m_lockFd = -1;
}

void Comm1::setInputMode(int mode)
{
    m_inputMode = mode == InputModeBinary ? InputModeBinary : InputModeText;
}

QByteArray Comm1::takeBytes()
{
    QByteArray bytes;
    if (m_inputLen == 0) {
        bytes = m_held + (m_port.isOpen() ? m_port.readAll() : QByteArray());
        m_held.clear();
    } else {
        bytes = m_held.left(m_inputLen);
        m_held.remove(0, bytes.size());
        if (bytes.size() < m_inputLen && m_port.isOpen())
            bytes += m_port.read(m_inputLen - bytes.size());
    }
    return bytes;
}

QString Comm1::inputText()
{
    return m_decoder.decode(takeBytes());
}

QByteArray Comm1::inputAscii()
{
    QByteArray bytes = takeBytes();
    const qsizetype ascii = m_decoder.atCharacterStart() ? asciiPrefix(bytes) : 0;
    if (ascii == 0 && m_held.isEmpty()) {
        m_held.swap(bytes); // all of it is for the decoder: no copy
    } else if (ascii < bytes.size()) {
        m_held.prepend(QByteArrayView(bytes).sliced(ascii));
        bytes.truncate(ascii);
    }
    return bytes;
}

QByteArray Comm1::inputBytes()
{
    const QByteArray bytes = takeBytes();
    return m_decoder.takePending() + bytes;
}

bool Comm1::setOutput(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return fail(NotOpenError, QStringLiteral("串口未打开"));
    if (bytes.isEmpty())
        return true;
    if (m_port.bytesToWrite() + bytes.size() > kMaxPendingOutputBytes)
        return fail(OutputFullError, QStringLiteral("发送缓冲区已满"));
    if (m_port.write(bytes) != bytes.size())
        return fail(WriteError, m_port.errorString());
    return true;
}

bool Comm1::setOutput(const QString &text)
{
    return setOutput(QByteArray(m_encoder.encode(text)));
}

void Comm1::raise(int event)
{
    m_commEvent = event;
    emit onComm();
}

void Comm1::onPortError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError)
        return;
    // A failed open is reported by the call that tried it.
    if (!m_port.isOpen())
        return;
    const QString reason = m_port.errorString();
    if (!m_errorWindow.isValid() || m_errorWindow.elapsed() > kErrorBurstWindowMs) {
        m_errorWindow.start();
        m_errorsInWindow = 0;
    }
    ++m_errorsInWindow;
    // Qt 6.4 repeats an error in a tight loop for as long as the port stays open on a device
    // that is gone, so a resource error, a hang-up, or any error that keeps coming back closes it.
    const bool gone = error == QSerialPort::ResourceError || deviceHungUp()
                      || m_errorsInWindow > kErrorBurstLimit;
    if (!gone) {
        report(LineError, reason);
        emit lineError();
        raise(kEventLineError);
        return;
    }
    // What had arrived but was not yet read is kept for the next input.
    m_held += m_port.readAll();
    m_port.close();
    releaseLock();
    report(DeviceLostError, reason);
    if (isStableDevicePath(m_devicePath)) {
        m_lostPath = m_devicePath;
        m_reopenTimer.start();
    }
    if (!m_held.isEmpty())
        raise(kEventReceive);
    emit deviceLost();
    raise(kEventDeviceLost);
}

bool Comm1::isStableDevicePath(const QString &path)
{
    // The system hands pseudo-terminal numbers out again to whichever program asks next, often a
    // terminal window with a shell on it: a /dev/pts/N that reappears is some other program's,
    // and opening it would read that shell's keystrokes. A link to one (socat's link=, say)
    // is a name somebody keeps for the device, and is followed.
    const QFileInfo info(path);
    return info.isSymLink() || !path.startsWith(QLatin1String("/dev/pts/"));
}

bool Comm1::deviceHungUp() const
{
#ifdef Q_OS_UNIX
    // A terminal whose other side went away reads as end-of-file, which QSerialPort reports as
    // a plain read error (a pty whose master closed does this); the hang-up tells them apart.
    pollfd p{int(m_port.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
#else
    return false;
#endif
}

void Comm1::tryReopen()
{
    if (m_lostPath.isEmpty() || m_port.isOpen()) {
        m_reopenTimer.stop();
        return;
    }
    if (!QFileInfo::exists(m_lostPath))
        return;
    // What the vanished device still had for us stays held, ahead of what the new one sends.
    if (!openDevice(m_lostPath))
        return; // present but not usable yet (a node that udev is still setting up): try again
    m_reopenTimer.stop();
    m_lostPath.clear();
    emit reopened();
    raise(kEventReopened);
}

} // namespace ostrel
