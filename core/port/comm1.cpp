#include "core/port/comm1.h"

#include "core/text/codepoints.h"
#include "core/texts.h"

#include <QCoreApplication>
#include <QSocketNotifier>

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

// Qt's Unix port reads through a socket notifier of its own; other systems have none, and there
// every arrival is notified as it comes.
QSocketNotifier *readNotifierOf([[maybe_unused]] const QSerialPort &port)
{
#ifdef Q_OS_UNIX
    const auto notifiers = port.findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly);
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read)
            return notifier;
    }
#endif
    return nullptr;
}

// Qt reads the device itself while this is on; the port's reader and Qt never read together.
void setQtReading(const QSerialPort &port, bool on)
{
    if (QSocketNotifier *notifier = readNotifierOf(port))
        notifier->setEnabled(on);
}

} // namespace

bool applySettingsToPort(QSerialPort &port, const SerialSettings &settings)
{
    return port.setBaudRate(settings.baudRate) && port.setParity(settings.parity)
           && port.setDataBits(settings.dataBits) && port.setStopBits(settings.stopBits);
}

Comm1::Comm1(Comm1Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_portThread(m_port, this,
                   {[this](QSerialPort::SerialPortError error, const QString &reason) {
                        onPortError(error, reason);
                    },
                    [this] {
                        onReadyRead();
                    }})
    , m_reader(m_options.queueBytes, {[this] { post(&Comm1::onQueued); },
                                      [this] {
                                          post(&Comm1::handToQt);
                                      }})
    , m_watcher(m_options.reopenPollMs)
{
    if (!m_options.portResolver)
        m_options.portResolver = systemPortDevice;
    if (!m_options.settingsApplier)
        m_options.settingsApplier = applySettingsToPort;
    m_port.setFlowControl(QSerialPort::NoFlowControl);

    // Queued to this thread where the port lives on a thread of its own.
    connect(&m_port, &QSerialPort::bytesWritten, this, &Comm1::outputWritten);
    connect(&m_watcher, &ReopenWatcher::deviceReturned, this, &Comm1::tryReopen);
    connect(&m_lines, &ModemLines::breakEnded, this, &Comm1::breakEnded);
}

Comm1::~Comm1()
{
    m_watcher.stop();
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
        return fail(PortNumberError, texts::kPortNumberWhileOpenText);
    if (portNumber < 1 || portNumber > 16)
        return fail(PortNumberError, texts::kPortNumberRangeText);
    m_commPort = portNumber;
    m_lines.forget();
    // A new number means a new device: stop waiting for the old one to come back.
    m_watcher.stop();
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
    const SettingsApplier &apply = m_options.settingsApplier;
    QString reason;
    const auto refused = [&] {
        if (apply(m_port, *parsed))
            return false;
        reason = m_port.errorString();
        (void)apply(m_port, m_settings);
        return true;
    };
    if (*parsed != m_settings && m_port.isOpen() && m_portThread.call(refused)) {
        m_settingsError = {SettingsField::Whole, texts::settingsRefusedText(reason)};
        m_refusedText = text;
        m_refusedError = m_settingsError;
        return fail(SettingsRefusedError, m_settingsError.reason);
    }
    // Windows writes RTS back with the settings.
    if (*parsed != m_settings && m_port.isOpen())
        m_lines.reapply(qintptr(m_port.handle()));
    m_settings = *parsed;
    m_settingsText = text;
    m_settingsError = {};
    return true;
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
    if (open && m_port.isOpen())
        return true;
    m_lines.forget();
    m_watcher.stop();
    m_held.clear();
    m_heldRepeated = 0;
    m_decoder.reset();
    if (!open) {
        if (!m_port.isOpen())
            return true;
        // What still waits for the line is dropped, here and in the system's buffer: a close
        // must not wait for a slow line to drain, nor leave it sending for seconds after.
        m_portThread.call([this] { m_port.clear(QSerialPort::Output); });
        closePort();
        return true;
    }
    const PortDevice device = m_options.portResolver(m_commPort);
    m_devicePath = device.path;
    if (device.path.isEmpty())
        return fail(DeviceNotFoundError, texts::noDeviceForPortText(m_commPort));
    return openDevice(device.path);
}

bool Comm1::openDevice(const QString &path)
{
    bool busy = false;
    QString reason;
    if (!m_lock.lock(path, &busy, &reason))
        return busy ? fail(DeviceBusyError, texts::kDeviceBusyText) : fail(OpenError, reason);
    QSerialPort::SerialPortError error = QSerialPort::NoError;
    const bool opened = m_portThread.call([&] {
        m_port.setPortName(path);
        if (m_options.settingsApplier(m_port, m_settings) && m_port.open(QIODevice::ReadWrite))
            return true;
        error = m_port.error();
        reason = m_port.errorString();
        return false;
    });
    if (!opened) {
        m_lock.release();
        return fail(openError(error), reason);
    }
    // Another device, or the same one after a while: a refused text may be taken now.
    m_refusedText.clear();
    m_openedIdentity = identifyDevice(path);
    startReading();
    m_lines.reapply(qintptr(m_port.handle()));
    emit portOpenChanged(true);
    return true;
}

// From the reader's thread. A notice that comes after its reader was stopped is for a device
// that is closed now, and goes unheard.
void Comm1::post(void (Comm1::*handler)())
{
    const int run = m_readerRun;
    QMetaObject::invokeMethod(
        this,
        [this, run, handler] {
            if (run == m_readerRun)
                (this->*handler)();
        },
        Qt::QueuedConnection);
}

// Nothing has been read yet: Qt reads only from the event loop, which has not run since the open.
void Comm1::startReading()
{
    stopReader();
    ++m_readerRun; // the reader is stopped: its thread reads this only once started again
    m_threaded = m_portThread.startReading(m_reader)
                 || (readNotifierOf(m_port) && m_reader.start(qintptr(m_port.handle())));
    if (!m_threaded)
        return;
    setQtReading(m_port, false);
    if (m_reader.hangUpHandle() >= 0) {
        m_hangUp = new QSocketNotifier(m_reader.hangUpHandle(), QSocketNotifier::Read, this);
        connect(m_hangUp, &QSocketNotifier::activated, this, &Comm1::handToQt);
    }
}

// Also from inside its own signal, so it goes later.
void Comm1::stopWatchingHangUp()
{
    if (!m_hangUp)
        return;
    m_hangUp->setEnabled(false);
    m_hangUp->deleteLater();
    m_hangUp = nullptr;
}

void Comm1::stopReader()
{
    m_reader.stop();
    m_portThread.stopReading();
}

void Comm1::closePort()
{
    stopWatchingHangUp();
    stopReader();
    m_reader.clear();
    m_threaded = false;
    m_pace.reset();
    m_lines.endBreak();
    m_portThread.call([this] { m_port.close(); });
    m_lock.release();
    emit portOpenChanged(false);
}

void Comm1::setInputMode(int mode)
{
    m_inputMode = mode == InputModeBinary ? InputModeBinary : InputModeText;
    // The start of a character held for text mode is received bytes like any other: binary
    // mode hands it over first, as it came.
    if (m_inputMode == InputModeBinary) {
        const QByteArray pending = m_decoder.takePending();
        m_held.prepend(pending);
        m_heldRepeated += pending.size();
    }
}

// What the reader queued comes first; behind it what Qt read, once the reader has handed over.
QByteArray Comm1::readPort(qint64 most)
{
    QByteArray bytes = m_reader.take(most);
    if (m_threaded)
        return bytes;
    if (most <= 0)
        return bytes.isEmpty() ? m_port.readAll() : bytes + m_port.readAll();
    if (bytes.size() < most)
        bytes += m_port.read(most - bytes.size());
    return bytes;
}

QByteArray Comm1::takeBytes()
{
    const bool open = m_port.isOpen();
    QByteArray bytes;
    if (m_inputLen == 0) {
        bytes.swap(m_held);
        if (open)
            bytes = bytes.isEmpty() ? readPort(0) : bytes + readPort(0);
        return bytes;
    }
    bytes = m_held.left(m_inputLen);
    m_held.remove(0, bytes.size());
    if (bytes.size() < m_inputLen && open)
        bytes += readPort(m_inputLen - bytes.size());
    return bytes;
}

ReceivedInput Comm1::input()
{
    ReceivedInput input;
    input.binary = m_inputMode == InputModeBinary;
    const qsizetype heldBefore = m_held.size();
    QByteArray bytes = takeBytes();
    const qsizetype fromHeld = heldBefore - m_held.size();
    input.repeated = std::min(m_heldRepeated, fromHeld);
    m_heldRepeated -= input.repeated;
    if (input.binary) {
        input.count = bytes.size();
        input.bytes = std::move(bytes);
        return input;
    }
    takeText(bytes, input);
    input.bytes = std::move(bytes);
    return input;
}

void Comm1::takeText(const QByteArray &bytes, ReceivedInput &input)
{
    const qsizetype ascii = m_decoder.atCharacterStart() ? asciiPrefix(bytes) : 0;
    if (ascii == bytes.size() && ascii > 0) {
        input.ascii = bytes; // shared, not copied
        input.count = ascii;
        return;
    }
    if (ascii > 0)
        input.ascii = QByteArray(bytes.constData(), ascii);
    qsizetype characters = 0;
    // Straight from the read: the decoder copies only what it holds back.
    input.text = m_decoder.decode(QByteArrayView(bytes).sliced(ascii), &characters);
    input.count = ascii + characters;
}

bool Comm1::setOutput(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return fail(NotOpenError, texts::kPortNotOpenText);
    if (bytes.isEmpty())
        return true;
    // The bound keeps a sender from piling output up faster than the line takes it. One send
    // into an empty queue goes through even when it alone outlasts the bound, up to the ceiling:
    // otherwise a long text could never be sent at a low baud rate, and would fail silently.
    const qint64 bound = maxPendingOutputBytes();
    QString reason;
    const auto write = [&]() -> std::optional<CommError> {
        const qint64 pending = m_port.bytesToWrite();
        if (pending + bytes.size() > (pending == 0 ? kMaxOneSendBytes : bound))
            return OutputFullError;
        if (m_port.write(bytes) == bytes.size())
            return std::nullopt;
        reason = m_port.errorString();
        return WriteError;
    };
    const std::optional<CommError> error = m_portThread.call(write);
    if (error == OutputFullError)
        return fail(OutputFullError, texts::kOutputFullText);
    if (error)
        return fail(WriteError, reason);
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

// A board that sends a little every millisecond would wake the window a thousand times a second.
// So once a notification has taken everything waiting, the reader may hold the next one back for
// a few milliseconds (GatherPace says when), and what arrives meanwhile comes with it, in one
// input. The first arrival after a quiet spell is notified at once, and a flood is read as fast
// as ever.
void Comm1::notifyArrival()
{
    if (!m_readClock.isValid())
        m_readClock.start();
    const qint64 bytes = m_threaded ? m_reader.lastReadBytes() : m_port.bytesAvailable();
    const bool pause = m_pace.pauseAfter(bytes, m_readClock.elapsed());
    raise(kEventReceive);
    if (pause && m_threaded)
        m_reader.holdNoticesIfEmpty(m_options.gatherMs);
}

void Comm1::onQueued()
{
    m_reader.delivered();
    if (m_threaded || m_reader.queuedBytes() > 0)
        notifyArrival();
}

void Comm1::onReadyRead()
{
    notifyArrival();
}

// The reader met a read error or a hang-up, or the window's thread saw one: the reader ends, and
// Qt reads from here on, behind what the reader queued, at once, so that what it meets is
// reported as it would have been without the reader. Until the port closes Qt goes on reading,
// as where no reader runs.
void Comm1::handToQt()
{
    QSocketNotifier *notifier = m_threaded ? readNotifierOf(m_port) : nullptr;
    if (!notifier)
        return;
    stopWatchingHangUp();
    m_reader.stop();
    m_threaded = false;
    notifier->setEnabled(true);
    QEvent readable(QEvent::SockAct);
    QCoreApplication::sendEvent(notifier, &readable);
}

void Comm1::onPortError(QSerialPort::SerialPortError error, const QString &reason)
{
    if (error == QSerialPort::NoError)
        return;
    // A failed open is reported by the call that tried it.
    if (!m_port.isOpen())
        return;
    if (!m_errorWindow.isValid() || m_errorWindow.elapsed() > kErrorBurstWindowMs) {
        m_errorWindow.start();
        m_errorsInWindow = 0;
    }
    ++m_errorsInWindow;
    // Qt 6.4 repeats an error in a tight loop for as long as the port stays open on a device
    // that is gone, so a resource error, a hang-up, or any error that keeps coming back closes it.
    const bool gone = error == QSerialPort::ResourceError || hasHungUp(m_port)
                      || m_errorsInWindow > kErrorBurstLimit;
    if (gone)
        closeLost(reason);
    else
        report(LineError, reason);
}

void Comm1::closeLost(const QString &reason)
{
    // What had arrived but was not yet read is kept for the next input.
    stopReader();
    m_held += m_reader.take();
    m_held += m_portThread.call([this] { return m_port.readAll(); });
    closePort();
    report(DeviceLostError, reason);
    m_watcher.watch(m_devicePath, m_openedIdentity);
    if (!m_held.isEmpty())
        raise(kEventReceive);
    emit deviceLost();
}

void Comm1::tryReopen()
{
    if (m_port.isOpen()) {
        m_watcher.stop();
        return;
    }
    // What the vanished device still had for us stays held, ahead of what the new one sends.
    if (!openDevice(m_watcher.path()))
        return; // present but not usable yet (a node that udev is still setting up): try again
    m_watcher.stop();
    emit reopened();
}

std::optional<bool> Comm1::dataTerminalReady() const
{
    if (!m_port.isOpen())
        return std::nullopt;
    return m_lines.output(qintptr(m_port.handle()), OutputLine::Dtr);
}

bool Comm1::setDataTerminalReady(bool on)
{
    return m_port.isOpen() && m_lines.setOutput(qintptr(m_port.handle()), OutputLine::Dtr, on);
}

std::optional<bool> Comm1::requestToSend() const
{
    if (!m_port.isOpen())
        return std::nullopt;
    return m_lines.output(qintptr(m_port.handle()), OutputLine::Rts);
}

bool Comm1::setRequestToSend(bool on)
{
    return m_port.isOpen() && m_lines.setOutput(qintptr(m_port.handle()), OutputLine::Rts, on);
}

std::optional<LineStates> Comm1::lineStates() const
{
    if (!m_port.isOpen())
        return std::nullopt;
    return m_lines.states(qintptr(m_port.handle()));
}

bool Comm1::sendBreak()
{
    return m_port.isOpen() && m_lines.startBreak(qintptr(m_port.handle()));
}

} // namespace ostrel
