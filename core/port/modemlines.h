#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace ostrel {

// The two lines the program drives.
enum class OutputLine { Dtr, Rts };

// The lines the device drives, as it reports them.
struct LineStates
{
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;

    friend bool operator==(const LineStates &a, const LineStates &b)
    {
        return a.cts == b.cts && a.dsr == b.dsr && a.dcd == b.dcd && a.ri == b.ri;
    }
    friend bool operator!=(const LineStates &a, const LineStates &b) { return !(a == b); }
};

// The system's calls on an open port's native handle, one call each, in the platform's file.
// They go around QSerialPort on purpose: its own calls report a device that has no such lines (a
// pty) as a port error, and a port error counts towards a lost device. A device that can't report
// a line gives nullopt, never "off".
namespace modemcalls {
[[nodiscard]] bool setOutput(qintptr handle, OutputLine line, bool on, QString *reason);
std::optional<bool> output(qintptr handle, OutputLine line);
std::optional<LineStates> states(qintptr handle);
[[nodiscard]] bool setBreak(qintptr handle, bool on, QString *reason);
} // namespace modemcalls

// What the user did to an open port's lines: DTR and RTS as last set, kept so that a lost device
// that comes back gets them again, and the break, held for kBreakMs on a timer so that nobody
// waits. Until a line is set it is left as the port's open leaves it.
class ModemLines : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBreakMs = 250;

    explicit ModemLines(QObject *parent = nullptr);

    // As the device reads it back; from a device that can't, as it was last set, if it was.
    std::optional<bool> output(qintptr handle, OutputLine line) const;
    // Sets the line and keeps it when the device takes it.
    [[nodiscard]] bool setOutput(qintptr handle, OutputLine line, bool on);
    std::optional<LineStates> states(qintptr handle) const;
    // Starts a break of kBreakMs; false while one runs, or when the device refuses it.
    [[nodiscard]] bool startBreak(qintptr handle);
    bool breakRunning() const { return m_breakHandle != kNoHandle; }
    // The device is open again after it was lost, or its settings changed (which on Windows
    // resets RTS): the lines the user set are set again.
    void reapply(qintptr handle);
    // The port is about to close: a running break ends now.
    void endBreak();
    // The user closed the port: the next open leaves the lines alone again.
    void forget();
    // The system's reason for the last call that did not take.
    QString errorString() const { return m_errorString; }

signals:
    void breakEnded();

private:
    static constexpr qintptr kNoHandle = -1;
    void onBreakTimer();

    std::optional<bool> m_kept[2];
    QString m_errorString;
    QTimer m_breakTimer;
    QElapsedTimer m_breakClock;
    qintptr m_breakHandle = kNoHandle;
};

} // namespace ostrel
