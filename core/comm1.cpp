#include "core/comm1.h"

#include "core/codepoints.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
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

} // namespace

Comm1::Comm1(QObject *parent)
    : QObject(parent)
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
    // A text the device refused is not put to it again until the text changes: the poll writes
    // it every 100 ms, and each try would reconfigure the device twice (the try and the way
    // back) for nothing. The refusal stands, with its reason, and is signalled once.
    if (!m_refusedText.isEmpty() && text == m_refusedText && m_port.isOpen()) {
        m_settingsError = m_refusedError;
        m_error = SettingsRefusedError;
        m_errorString = m_refusedError.reason;
        return false;
    }
    m_refusedText.clear();
    // The poll writes the same text every 100 ms; reconfiguring a real adapter that often can
    // glitch the line, so settings already in force leave the device alone.
    if (*parsed != m_settings && m_port.isOpen() && !m_applier(m_port, *parsed)) {
        const QString reason = m_port.errorString();
        (void)m_applier(m_port, m_settings);
        m_settingsError = {SettingsField::Whole,
                           QStringLiteral("设备不接受该设置：%1").arg(reason)};
        m_refusedText = text;
        m_refusedError = m_settingsError;
        return fail(SettingsRefusedError, m_settingsError.reason);
    }
    m_settings = *parsed;
    m_settingsText = text;
    m_settingsError = {};
    return true;
}

bool Comm1::applyToPort(QSerialPort &port, const SerialSettings &settings)
{
    return port.setBaudRate(settings.baudRate) && port.setParity(settings.parity)
           && port.setDataBits(settings.dataBits) && port.setStopBits(settings.stopBits);
}

qint64 Comm1::pendingOutputBound(const SerialSettings &settings)
{
    // A character on the line is a start bit, the data bits, the parity bit if any, and the
    // stop bits.
    const qint64 bits = 1 + int(settings.dataBits)
                        + (settings.parity == QSerialPort::NoParity ? 0 : 1)
                        + (settings.stopBits == QSerialPort::TwoStop ? 2 : 1);
    const qint64 bytes = qint64(settings.baudRate) * kPendingOutputLineTimeMs / 1000 / bits;
    return qBound(kMinPendingOutputBytes, bytes, kMaxPendingOutputBytes);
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
        // What still waits for the line is dropped, here and in the system's buffer: a close
        // must not wait for a slow line to drain, nor leave it sending for seconds after.
        m_port.clear(QSerialPort::Output);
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
    if (!m_applier(m_port, m_settings) || !m_port.open(QIODevice::ReadWrite)) {
        releaseLock();
        return fail(openError(m_port.error()), m_port.errorString());
    }
    // Another device, or the same one after a while: a refused text may be taken now.
    m_refusedText.clear();
    m_openedIdentity = identify(path);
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

QString Comm1::inputText(qsizetype *characters)
{
    return m_decoder.decode(takeBytes(), characters);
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
    // The bound keeps a sender from piling output up faster than the line takes it. One send
    // into an empty queue goes through even when it alone outlasts the bound, up to the ceiling:
    // otherwise a long text could never be sent at a low baud rate, and would fail silently.
    const qint64 pending = m_port.bytesToWrite();
    const qint64 bound = pending == 0 ? kMaxOneSendBytes : maxPendingOutputBytes();
    if (pending + bytes.size() > bound)
        return fail(OutputFullError, QStringLiteral("发送缓冲区已满"));
    if (m_port.write(bytes) != bytes.size())
        return fail(WriteError, m_port.errorString());
    return true;
}

bool Comm1::setOutput(const QString &text)
{
    return setOutput(encodeText(text, m_decoder.encoding()));
}

void Comm1::setTextEncoding(TextEncoding encoding)
{
    m_decoder.setEncoding(encoding);
    if (m_decoder.pendingDecodes())
        raise(kEventReceive);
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
    // A bare pty number is never taken again: see mayReopen.
    if (!m_openedIdentity.pty || m_openedIdentity.link) {
        m_lostPath = m_devicePath;
        m_reopenTimer.start();
    }
    if (!m_held.isEmpty())
        raise(kEventReceive);
    emit deviceLost();
    raise(kEventDeviceLost);
}

Comm1::DeviceIdentity Comm1::identify(const QString &path)
{
    DeviceIdentity identity;
    const QFileInfo info(path);
    // On Windows "COM3" is no file: the system's list of ports says whether it is there.
    identity.exists = isDevicePresent(path);
    if (!identity.exists)
        return identity;
    const QString target = info.canonicalFilePath();
    identity.pty = target.startsWith(QLatin1String("/dev/pts/"));
#ifdef Q_OS_UNIX
    struct stat st; // filled by the calls below before use
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        identity.link = true;
        identity.linkDevice = quint64(st.st_dev);
        identity.linkInode = quint64(st.st_ino);
#ifdef Q_OS_MACOS
        const timespec changed = st.st_ctimespec;
#else
        const timespec changed = st.st_ctim;
#endif
        identity.linkChangedNs = qint64(changed.tv_sec) * 1'000'000'000 + changed.tv_nsec;
    }
#ifdef Q_OS_LINUX
    // Unix 98 pty slaves, wherever their nodes are.
    if (::stat(native.constData(), &st) == 0 && S_ISCHR(st.st_mode))
        identity.pty = identity.pty || (major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143);
#endif
#endif
    if (!identity.pty)
        identity.serialNumber = QSerialPortInfo(target).serialNumber();
    return identity;
}

bool Comm1::mayReopen(const QString &path) const
{
    const DeviceIdentity now = identify(path);
    if (!now.exists)
        return false;
    // The system hands pseudo-terminal numbers out again to whichever program asks next, often a
    // terminal window with a shell on it: a /dev/pts/N that reappears is some other program's,
    // and opening it would read that shell's keystrokes, whether its path was given bare or
    // through a link. Only a link made anew (socat started again, say) names our peer again.
    if (now.pty)
        return now.link && m_openedIdentity.link && !sameLink(now, m_openedIdentity);
    // A name kept for a real device (a udev link, a ttyUSB number) is followed, unless the
    // adapter behind it now is plainly another one.
    return m_openedIdentity.serialNumber.isEmpty() || now.serialNumber.isEmpty()
           || now.serialNumber == m_openedIdentity.serialNumber;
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
    if (!mayReopen(m_lostPath))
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
