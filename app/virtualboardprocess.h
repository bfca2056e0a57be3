#pragma once

#include <QProcess>
#include <QString>

#include <functional>

namespace ostrel {

// The virtual board as a child process, for trying the program without hardware: started on
// request, and stopped when this goes, also when the program ends some other way.
class VirtualBoardProcess
{
public:
    static constexpr int kStartTimeoutMs = 10000;
    // The board prints its path at once; a longer wait means it never will.
    static constexpr int kPathTimeoutMs = 5000;
    static constexpr int kWaitSliceMs = 50;
    static constexpr int kStopTimeoutMs = 3000;

    VirtualBoardProcess() = default;
    ~VirtualBoardProcess();
    VirtualBoardProcess(const VirtualBoardProcess &) = delete;
    VirtualBoardProcess &operator=(const VirtualBoardProcess &) = delete;

    // ostrel-board beside the program (an installation), in board/ below it (a build folder),
    // or on PATH; empty when it is nowhere.
    static QString findExecutable(const QString &programDir);

    // Starts the board and reads the device path of its port. whileWaiting, when given, runs
    // every few milliseconds of the wait, so a window can show it. On failure the reason is in
    // Chinese, for the message box, with the board's exit status when it has exited.
    [[nodiscard]] bool start(const QString &executable, QString *error,
                             const std::function<void()> &whileWaiting = {});
    QString devicePath() const { return m_devicePath; }
    qint64 processId() const { return m_process.processId(); }

    void stop();

private:
    QString exitReason(const QString &executable) const;

    QProcess m_process;
    QString m_devicePath;
};

} // namespace ostrel
