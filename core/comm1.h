#pragma once

#include "core/portmap.h"
#include "core/sendparsing.h"
#include "core/serialsettings.h"
#include "core/textdecoder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <functional>

namespace ostrel {

// The program's one serial port: port number, settings text, open state, input mode and the
// data-received notification, over QSerialPort. It reports through signals and never touches a
// widget.
class Comm1 : public QObject
{
    Q_OBJECT
public:
    enum InputMode { InputModeText = 0, InputModeBinary = 1 };

    // What went wrong, as error() reads it after a failed call or a device event.
    enum CommError {
        NoError,
        PortNumberError,      // a number outside 1 to 16, or a new number while open
        DeviceNotFoundError,  // no device has the number, or its path is not there
        PermissionError,      // the system refuses this user the device
        DeviceBusyError,      // another program, or another open of this one, holds the device
        OpenError,            // any other reason the device would not open
        SettingsRefusedError, // a settings text that can't be parsed, or that the device refuses
        NotOpenError,         // output while the port is closed
        OutputFullError,      // the output would pass the bound on what may wait for the line
        WriteError,           // the system refused the write
        LineError,            // a read or write error that the line recovers from
        DeviceLostError,      // the device went away while open; the port is closed now
    };
    Q_ENUM(CommError)

    // Codes that commEvent() reads after onComm().
    static constexpr int kEventReceive = 2;
    static constexpr int kEventLineError = 1000;  // a read or write error the line recovers from
    static constexpr int kEventDeviceLost = 1001; // the device went away; it is closed now
    static constexpr int kEventReopened = 1002;   // the lost device came back and is open again

    // Output waiting for the line beyond about two seconds of line time at the current settings
    // is refused, so a sender that outruns the line (or a peer that never reads) can neither
    // grow memory without limit nor keep the line busy long after sending stops. The bound is
    // kept between these two.
    static constexpr qint64 kMinPendingOutputBytes = 4 * 1024;
    static constexpr qint64 kMaxPendingOutputBytes = 256 * 1024;
    // One send into an empty queue may be as long as this, whatever the bound: all the send box
    // holds in the widest encoding, with a line end, so that every text it holds can go out.
    static constexpr qint64 kMaxOneSendBytes = kMaxSendBytes;
    static constexpr qint64 kPendingOutputLineTimeMs = 2000;
    // How often a lost device's path is looked for while the user still wants the port open.
    static constexpr int kReopenPollMs = 200;
    // More errors than this within the window and the device is taken to be gone.
    static constexpr int kErrorBurstLimit = 100;
    static constexpr qint64 kErrorBurstWindowMs = 1000;

    explicit Comm1(QObject *parent = nullptr);
    ~Comm1() override;

    int commPort() const { return m_commPort; }
    // Only while closed; the number is mapped to a device when the port is opened.
    [[nodiscard]] bool setCommPort(int portNumber);

    QString settings() const { return m_settingsText; }
    // Takes effect at once, also while open. A text that can't be parsed or that the device
    // refuses is rejected, and the last good settings stay in force. A text the device refused
    // is refused again, with the same reason, without asking the device until another text has
    // been written or the port opens anew.
    [[nodiscard]] bool setSettings(const QString &text);
    SettingsError settingsError() const { return m_settingsError; }

    bool portOpen() const { return m_port.isOpen(); }
    // After the device vanished: its path is being watched, to open it again when it is back.
    bool awaitingDevice() const { return m_reopenTimer.isActive(); }
    [[nodiscard]] bool setPortOpen(bool open);

    int inputMode() const { return m_inputMode; }
    void setInputMode(int mode);

    // 0: the next input returns all that is waiting; otherwise at most that many bytes.
    void setInputLen(int length) { m_inputLen = qMax(0, length); }
    // Return and remove waiting data: decoded for text mode, or raw for binary mode. The bytes
    // of a character still waiting for the rest of it go with the raw data, never lost.
    // *characters, when given, is the count of characters in the text, as the counters count.
    QString inputText(qsizetype *characters = nullptr);
    QByteArray inputBytes();
    // Drops the start of a character still waiting for its remaining bytes, so that nothing
    // received before the receive box was emptied shows up after it.
    void discardPendingInput() { m_decoder.reset(); }
    // Text mode, the cheap way for what boards mostly print: the leading run of the waiting data
    // that is plain ASCII starting a character, which reads as the same Latin-1 text in every
    // encoding, raw and undecoded. What follows it stays waiting for inputText().
    QByteArray inputAscii();

    // The encoding of text mode, for receiving and for sending; System until changed. A change
    // applies to what is decoded from then on; bytes held for an unfinished character are read
    // in the new encoding, and when that makes text of them, an input notification follows.
    TextEncoding textEncoding() const { return m_decoder.encoding(); }
    void setTextEncoding(TextEncoding encoding);

    // Sends the bytes, or the text in the text encoding. Fails when the port is closed, when
    // pending output would exceed maxPendingOutputBytes() (kMaxOneSendBytes for a send into an
    // empty queue), or when the write fails. Closing the port discards output still
    // waiting for the line.
    [[nodiscard]] bool setOutput(const QByteArray &bytes);
    [[nodiscard]] bool setOutput(const QString &text);
    qint64 pendingOutputBytes() const { return m_port.isOpen() ? m_port.bytesToWrite() : 0; }
    qint64 maxPendingOutputBytes() const { return pendingOutputBound(m_settings); }
    static qint64 pendingOutputBound(const SerialSettings &settings);

    // How settings reach the device: a test seam, since a pseudo-terminal takes every setting
    // a real adapter may refuse. The default is applyToPort.
    using SettingsApplier = std::function<bool(QSerialPort &port, const SerialSettings &settings)>;
    void setSettingsApplier(SettingsApplier applier) { m_applier = std::move(applier); }
    static bool applyToPort(QSerialPort &port, const SerialSettings &settings);

    int commEvent() const { return m_commEvent; }

    // The last failure and its reason, and the device the last open tried.
    CommError error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    void clearError();
    QString devicePath() const { return m_devicePath; }

    void setPortResolver(PortResolver resolver) { m_resolver = std::move(resolver); }
    const PortResolver &portResolver() const { return m_resolver; }

    // How often a lost device's path is looked for (kReopenPollMs unless set). A soak test runs
    // a hundred unplugs and would otherwise spend most of its time waiting for the poll.
    void setReopenPollIntervalMs(int ms) { m_reopenTimer.setInterval(qMax(1, ms)); }
    int reopenPollIntervalMs() const { return m_reopenTimer.interval(); }

signals:
    // Raised on the window's thread for each communication event; commEvent() says which.
    void onComm();
    // Every failure: of a call, and every error the device reports, also those that end in a
    // close. errorString() holds the reason.
    void errorOccurred(Comm1::CommError error);
    // A read or write error that the line recovers from; the port stays open.
    void lineError();
    // The device went away while open, and the port is closed. What it had sent before it went
    // is still waiting to be read.
    void deviceLost();
    // The lost device came back at its path and the port is open on it again.
    void reopened();

private:
    void raise(int event);
    void onPortError(QSerialPort::SerialPortError error);
    void tryReopen();
    bool deviceHungUp() const;
    bool mayReopen(const QString &path) const;
    [[nodiscard]] bool openDevice(const QString &path);
    void releaseLock();
    [[nodiscard]] bool fail(CommError error, const QString &reason);
    void report(CommError error, const QString &reason);
    QByteArray takeBytes();

    QSerialPort m_port;
    PortResolver m_resolver = systemPortDevice;
    int m_commPort = 1;
    QString m_settingsText = formatSettings(SerialSettings{});
    SerialSettings m_settings;
    SettingsError m_settingsError;
    int m_inputMode = InputModeText;
    int m_inputLen = 0;
    int m_commEvent = 0;
    CommError m_error = NoError;
    QString m_errorString;
    QString m_devicePath;
    int m_lockFd = -1;

    // Bytes read but not yet handed out: what was salvaged from a device as it vanished.
    QByteArray m_held;
    TextDecoder m_decoder;
    SettingsApplier m_applier = applyToPort;
    // The last text the device refused, and why, until another text is written.
    QString m_refusedText;
    SettingsError m_refusedError;

    // While the user still wants the port open after the device vanished.
    QTimer m_reopenTimer;
    QElapsedTimer m_errorWindow;
    int m_errorsInWindow = 0;
    QString m_lostPath;

    // Who the device last opened was, to tell on its return whether it is the same one.
    struct DeviceIdentity
    {
        bool exists = false;
        bool pty = false;
        bool link = false;
        // The link itself: a replaced link is a new one even where the old inode is reused.
        quint64 linkDevice = 0;
        quint64 linkInode = 0;
        qint64 linkChangedNs = 0;
        QString serialNumber; // of a USB adapter, as the system reports it
        friend bool sameLink(const DeviceIdentity &a, const DeviceIdentity &b)
        {
            return a.link && b.link && a.linkDevice == b.linkDevice && a.linkInode == b.linkInode
                   && a.linkChangedNs == b.linkChangedNs;
        }
    };
    static DeviceIdentity identify(const QString &path);
    DeviceIdentity m_openedIdentity;
};

} // namespace ostrel
