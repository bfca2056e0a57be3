#include "app/virtualboardprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

bool VirtualBoardProcess::start(const QString &executable, QString *error)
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
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running
           && !deadline.hasExpired())
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    const QString path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    if (!path.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("%1 没有给出串口设备的路径").arg(executable);
        stop();
        return false;
    }
    m_devicePath = path;
    return true;
}

void VirtualBoardProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}

} // namespace ostrel
