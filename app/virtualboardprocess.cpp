/*
 * Runs the board program as a child process and learns its serial device from the first line it
 * prints. findExecutable supplies the path, start launches it and waits in short slices, and
 * devicePath holds a value once start has returned true. A start that gets no path stops the child
 * again, and so does the destructor.
 */
#include "app/virtualboardprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace ostrel {
namespace {

const QString kBoardName = QStringLiteral("ostrel-board");

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

VirtualBoardProcess::~VirtualBoardProcess()
{
    stop();
}

QString VirtualBoardProcess::findExecutable(const QString &programDir)
{
    const QDir dir(programDir);
    for (const QString &candidate :
         {dir.filePath(kBoardName), dir.filePath(QStringLiteral("board/") + kBoardName)}) {
        if (isExecutableFile(candidate))
            return QDir::cleanPath(candidate);
    }
    return QStandardPaths::findExecutable(kBoardName);
}

bool VirtualBoardProcess::start(const QString &executable, QString *error,
                                const std::function<void()> &whileWaiting)
{
    m_process.setProgram(executable);
    m_process.setArguments({});
    // The board's complaints belong on the terminal's own stderr; its stdout is the device path.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // Killed or crashed, the terminal must not leave the board behind holding a pty.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_process.start(QIODevice::ReadOnly);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("%1 无法运行：%2").arg(executable, m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(kPathTimeoutMs);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running
           && !deadline.hasExpired()) {
        // No slice is longer than kWaitSliceMs, so whileWaiting keeps running while the board is
        // silent: with 4000 ms left it waits 50, with 20 left it waits 20. The lower bound keeps
        // an expired deadline from passing 0.
        m_process.waitForReadyRead(
            int(std::clamp<qint64>(deadline.remainingTime(), 1, kWaitSliceMs)));
        if (whileWaiting)
            whileWaiting();
    }
    const QString path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    // Only a line that begins with a slash is accepted; an empty read or other text falls through
    // to the failure.
    if (path.startsWith(QLatin1Char('/'))) {
        m_devicePath = path;
        return true;
    }
    // The exit is examined before stop(), which would end a running board and blur the two cases.
    // waitForFinished(0) notices an exit not yet reflected in state().
    if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(0))
        *error = exitReason(executable);
    else
        *error = QStringLiteral("%1 没有给出串口设备的路径").arg(executable);
    stop();
    return false;
}

QString VirtualBoardProcess::exitReason(const QString &executable) const
{
    if (m_process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("%1 因信号 %2 而终止，没有给出串口设备的路径")
            .arg(executable)
            .arg(m_process.exitCode());
    return QStringLiteral("%1 已退出（退出码 %2），没有给出串口设备的路径")
        .arg(executable)
        .arg(m_process.exitCode());
}

void VirtualBoardProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // A board that ignores the request is killed after 3 seconds, so the two waits last about 6 at
    // most.
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}

} // namespace ostrel
