#pragma once

#include "core/port/deviceidentity.h"
#include "core/port/devicelock.h"
#include "core/port/gatherpace.h"
#include "core/port/modemlines.h"
#include "core/port/portmap.h"
#include "core/port/portreader.h"
#include "core/port/portthread.h"
#include "core/port/reopenwatcher.h"
#include "core/port/serialsettings.h"
#include "core/receivedinput.h"
#include "core/text/textdecoder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>

#include <functional>
#include <optional>

namespace ostrel {

// How settings reach the device. A pseudo-terminal takes every setting a real adapter may
// refuse, so tests put a stricter one in.
using SettingsApplier = std::function<bool(QSerialPort &port, const SerialSettings &settings)>;
bool applySettingsToPort(QSerialPort &port, const SerialSettings &settings);

// How long arrivals gather into one notification; well under a frame of the window.
inline constexpr int kDefaultGatherMs = 16;

// What Comm1 is given at construction; every default is what the program runs with.
struct Comm1Options
{
    PortResolver portResolver = systemPortDevice;
    SettingsApplier settingsApplier = applySettingsToPort;
    // How often a lost device's path is looked for while the user still wants the port open.
    int reopenPollMs = ReopenWatcher::kDefaultPollMs;
    // After a data-received notification that left nothing waiting, the next one is held back
    // for this long, so that what a board sends in many small pieces comes in one notification
    // and one input instead of waking the window for each piece. Nothing waits longer than
    // this; 0 wakes for every arrival. Only where the port's reader runs: the reader keeps the
    // time, so a busy window's thread never stretches it.
    int gatherMs = kDefaultGatherMs;
    // What the reader may hold for the window's thread before it stops reading the device.
    qint64 queueBytes = PortReader::kDefaultQueueBytes;
};

// The program's one serial port: port number, settings text, open state, input mode and the
// data-received notification, over QSerialPort. It reports through signals and never touches a
// widget.
//
// Reading runs on a thread of its own (PortReader): it drains the device as data arrives into a
// queue of up to queueBytes, so that nothing holding the window's thread leaves the device unread.
// Everything else stays on the window's thread, on the QSerialPort it owns: opening, settings,
// writes with their pending-output bound, errors and closing, so that every call here answers at
// once and as before (setPortOpen's success, setOutput's refusal by what waits for the line). Qt's
// own read notifier is off while the reader runs, and the two never read at the same time. The
// window's thread watches for a hang-up beside it (PortReader::hangUpHandle), so a loss is seen
// as soon as before: on a hang-up or a read error the reader ends and Qt reads again, at once and
// behind what the reader queued, so that every error is reported as Qt reports it. On Windows,
// whose port keeps an overlapped read of its own going, the QSerialPort lives on a thread of its
// own instead (PortThread): each call on it runs there while the window's thread waits, and
// what Qt reads there goes into the same queue, by the same rules.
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

    // The code commEvent() reads after onComm(): data received.
    static constexpr int kEventReceive = 2;

    // Output waiting for the line beyond about two seconds of line time at the current settings
    // is refused, so a sender that outruns the line (or a peer that never reads) can neither
    // grow memory without limit nor keep the line busy long after sending stops. The bound is
    // kept between these two.
    static constexpr qint64 kMinPendingOutputBytes = 4 * 1024;
    static constexpr qint64 kMaxPendingOutputBytes = 256 * 1024;
    // One send into an empty queue may be as long as this, whatever the bound: a mebibyte and a
    // line end, so that all the send box holds in the widest encoding can go out (the send
    // controls check the two against each other).
    static constexpr qint64 kMaxOneSendBytes = 1024 * 1024 + 2;
    static constexpr qint64 kPendingOutputLineTimeMs = 2000;
    static constexpr int kReopenPollMs = ReopenWatcher::kDefaultPollMs;
    // More errors than this within the window and the device is taken to be gone.
    static constexpr int kErrorBurstLimit = 100;
    static constexpr qint64 kErrorBurstWindowMs = 1000;
    explicit Comm1(Comm1Options options = {}, QObject *parent = nullptr);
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
    bool awaitingDevice() const { return m_watcher.isWatching(); }
    [[nodiscard]] bool setPortOpen(bool open);

    int inputMode() const { return m_inputMode; }
    void setInputMode(int mode);

    // 0: the next input takes all that is waiting; otherwise at most that many bytes, and the
    // rest waits for the next input.
    void setInputLen(int length) { m_inputLen = qMax(0, length); }
    int inputLen() const { return m_inputLen; }
    // What the reader holds for the next input, beside what an input holds back.
    qint64 bytesQueued() const { return m_reader.queuedBytes(); }
    // Takes what is waiting, in one read: raw for binary mode; for text mode a leading run of
    // plain ASCII (which reads as the same Latin-1 text in every encoding offered) and the
    // decoded rest. The start of a character still waiting for the rest of it is held back for
    // the next input, or handed over raw by the first input after a switch to binary mode.
    ReceivedInput input();
    // Drops the start of a character still waiting for its remaining bytes, and whatever else
    // was held back, so that nothing received before the receive box was emptied shows up after.
    void discardPendingInput()
    {
        m_decoder.reset();
        m_held.clear();
        m_heldRepeated = 0;
    }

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
    qint64 pendingOutputBytes() const
    {
        return m_port.isOpen() ? m_portThread.call([this] { return m_port.bytesToWrite(); }) : 0;
    }
    qint64 maxPendingOutputBytes() const { return pendingOutputBound(m_settings); }
    static qint64 pendingOutputBound(const SerialSettings &settings);

    int commEvent() const { return m_commEvent; }

    // The last failure and its reason, and the device the last open tried.
    CommError error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    void clearError();
    QString devicePath() const { return m_devicePath; }

    const PortResolver &portResolver() const { return m_options.portResolver; }
    int reopenPollIntervalMs() const { return m_watcher.pollIntervalMs(); }
    int gatherMs() const { return m_options.gatherMs; }
    qint64 queueBytes() const { return m_options.queueBytes; }

    // The modem lines of the open port, on the device's own handle. DTR and RTS are left as the
    // open leaves them until they are set; what is set is kept across a lost device's return and
    // forgotten when the port is closed or opened anew. nullopt while closed, and from a device
    // that can't report its lines (DTR and RTS: unless they were set, then as set). A refused line
    // is no port error: lineErrorString() says why.
    std::optional<bool> dataTerminalReady() const;
    [[nodiscard]] bool setDataTerminalReady(bool on);
    std::optional<bool> requestToSend() const;
    [[nodiscard]] bool setRequestToSend(bool on);
    std::optional<LineStates> lineStates() const;
    // Holds the line in break for ModemLines::kBreakMs, without waiting; breakEnded() follows.
    // False while a break runs, while closed, or when the device refuses it.
    [[nodiscard]] bool sendBreak();
    bool breakRunning() const { return m_lines.breakRunning(); }
    QString lineErrorString() const { return m_lines.errorString(); }

signals:
    // Raised on the window's thread for each communication event; commEvent() says which.
    void onComm();
    // Every failure: of a call, and every error the device reports, also those that end in a
    // close. errorString() holds the reason.
    void errorOccurred(Comm1::CommError error);
    // The device went away while open, and the port is closed. What it had sent before it went
    // is still waiting to be read.
    void deviceLost();
    // The lost device came back at its path and the port is open on it again.
    void reopened();
    // portOpen() changed: an open, a close, a lost device or its return.
    void portOpenChanged(bool open);
    // The break that sendBreak() started is over.
    void breakEnded();
    // The port handed this many bytes of output to the system (QSerialPort::bytesWritten), so
    // that a sender can pace itself by the line.
    void outputWritten(qint64 bytes);

private:
    void raise(int event);
    void onReadyRead();
    void onQueued();
    void handToQt();
    void stopWatchingHangUp();
    void notifyArrival();
    void startReading();
    void stopReader();
    void post(void (Comm1::*handler)());
    QByteArray readPort(qint64 most);
    void onPortError(QSerialPort::SerialPortError error, const QString &reason);
    void closeLost(const QString &reason);
    void tryReopen();
    [[nodiscard]] bool openDevice(const QString &path);
    void closePort();
    [[nodiscard]] bool fail(CommError error, const QString &reason);
    void report(CommError error, const QString &reason);
    QByteArray takeBytes();
    void takeText(const QByteArray &bytes, ReceivedInput &input);

    Comm1Options m_options;
    QSerialPort m_port;
    // Where every call on the port runs; before the reader, so that it outlives it.
    PortThread m_portThread;
    // After the port, so that it is gone before the port's descriptor.
    PortReader m_reader;
    bool m_threaded = false;             // the reader reads the open device; Qt does not
    int m_readerRun = 0;                 // which start of the reader its notices come from
    QSocketNotifier *m_hangUp = nullptr; // while the reader runs, where the system has one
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
    DeviceLock m_lock;

    // Bytes read but not yet handed out: what was salvaged from a device as it vanished.
    QByteArray m_held;
    qsizetype m_heldRepeated = 0; // leading bytes of m_held an input already carried
    TextDecoder m_decoder;
    // The last text the device refused, and why, until another text is written.
    QString m_refusedText;
    SettingsError m_refusedError;

    // While the user still wants the port open after the device vanished.
    ReopenWatcher m_watcher;
    QElapsedTimer m_errorWindow;
    int m_errorsInWindow = 0;
    DeviceIdentity m_openedIdentity;
    QElapsedTimer m_readClock;
    GatherPace m_pace{m_options.gatherMs};
    ModemLines m_lines;
};

} // namespace ostrel
