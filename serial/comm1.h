#pragma once

#include "serial/portmap.h"
#include "serial/serialsettings.h"
#include "serial/textdecoder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QStringEncoder>
#include <QTimer>
#include <QVariant>

// The program's one serial port: port number, settings text, open state, input mode and the
// data-received notification, over QSerialPort. It reports through signals and never touches a
// widget.
class Comm1 : public QObject
{
    Q_OBJECT
public:
    enum InputMode { InputModeText = 0, InputModeBinary = 1 };

    // Codes that commEvent() reads after onComm().
    static constexpr int kEventReceive = 2;
    static constexpr int kEventLineError = 1000;  // a read or write error the line recovers from
    static constexpr int kEventDeviceLost = 1001; // the device went away; it is closed now
    static constexpr int kEventReopened = 1002;   // the lost device came back and is open again

    // Output waiting for the line beyond this is refused, so a sender that outruns the line
    // (or a peer that never reads) cannot grow memory without limit.
    static constexpr qint64 kMaxPendingOutputBytes = 256 * 1024;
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
    // refuses is rejected, and the last good settings stay in force.
    [[nodiscard]] bool setSettings(const QString &text);
    SettingsError settingsError() const { return m_settingsError; }

    bool portOpen() const { return m_port.isOpen(); }
    [[nodiscard]] bool setPortOpen(bool open);

    int inputMode() const { return m_inputMode; }
    void setInputMode(int mode);

    // 0: the next input() returns all that is waiting; otherwise at most that many bytes.
    void setInputLen(int length) { m_inputLen = qMax(0, length); }
    // Returns and removes waiting data: a QString in text mode, a QByteArray in binary mode.
    QVariant input();

    // Sends the bytes, or the text in the system's locale encoding. Fails when the port is
    // closed, when pending output would exceed kMaxPendingOutputBytes, or when the write fails.
    [[nodiscard]] bool setOutput(const QByteArray &bytes);
    [[nodiscard]] bool setOutput(const QString &text);
    qint64 pendingOutputBytes() const { return m_port.isOpen() ? m_port.bytesToWrite() : 0; }

    int commEvent() const { return m_commEvent; }

    // The reason of the last failed operation, and the device the last open tried.
    QString errorString() const { return m_errorString; }
    QString devicePath() const { return m_devicePath; }

    void setPortResolver(PortResolver resolver) { m_resolver = std::move(resolver); }
    const PortResolver &portResolver() const { return m_resolver; }

signals:
    // Raised on the window's thread for each communication event; commEvent() says which.
    void onComm();
    // Every error the device reports, also those that end in a close.
    void errorOccurred(QSerialPort::SerialPortError error, const QString &reason);

private:
    void raise(int event);
    void onPortError(QSerialPort::SerialPortError error);
    void tryReopen();
    bool deviceHungUp() const;
    static bool isStableDevicePath(const QString &path);
    [[nodiscard]] bool openDevice(const QString &path);
    void releaseLock();
    [[nodiscard]] bool applySettings(const SerialSettings &settings);
    [[nodiscard]] bool fail(const QString &reason);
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
    QString m_errorString;
    QString m_devicePath;
    int m_lockFd = -1;

    // Bytes read but not yet handed out: what was salvaged from a device as it vanished.
    QByteArray m_held;
    TextDecoder m_decoder;
    QStringEncoder m_encoder;

    // While the user still wants the port open after the device vanished.
    QTimer m_reopenTimer;
    QElapsedTimer m_errorWindow;
    int m_errorsInWindow = 0;
    QString m_lostPath;
};
