#include "app/commandline.h"
#include "app/qttranslation.h"
#include "app/terminal.h"
#include "app/virtualboardprocess.h"
#include "core/buildconfig.h"
#include "core/texts.h"
#include "widgets/messages.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QStyleFactory>

#include <cstdio>
#include <memory>

namespace {

constexpr int kNoteMarginPx = 16;

QStringList rawArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QIcon programIcon()
{
#ifdef Q_OS_WIN
    // No SVG module ships on Windows: the icon comes in the sizes rendered ahead of time.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/ostrel-terminal.png").arg(size));
    return icon;
#else
    return QIcon(QStringLiteral(":/icons/ostrel-terminal.svg"));
#endif
}

// Starts the board with a note on screen and a busy cursor, so a slow start is not a blank wait.
bool startShown(ostrel::VirtualBoardProcess &board, const QString &executable, QString *reason)
{
    QLabel note(QStringLiteral("正在启动虚拟开发板…"));
    note.setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint);
    note.setWindowTitle(ostrel::texts::programTitle());
    note.setMargin(kNoteMarginPx);
    note.adjustSize();
    // Where the window will be: the middle of the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        note.move(screen->availableGeometry().center() - note.rect().center());
    note.show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto showNote = [] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    showNote();
    const bool started = board.start(executable, reason, showNote);
    QApplication::restoreOverrideCursor();
    return started;
}

// Starts the virtual board and makes COM1 its port; nullptr, after telling the user, when it
// can't be done.
std::unique_ptr<ostrel::VirtualBoardProcess> startVirtualBoard()
{
    QString reason;
    auto board = std::make_unique<ostrel::VirtualBoardProcess>();
    const QString executable =
        ostrel::VirtualBoardProcess::findExecutable(QCoreApplication::applicationDirPath());
    if (executable.isEmpty())
        reason = QStringLiteral("找不到 ostrel-board：它应在本程序旁边或在 PATH 中");
    else if (startShown(*board, executable, &reason))
        return board;

    std::fprintf(stderr, "ostrel-terminal: cannot start the virtual board: %s\n",
                 qPrintable(reason));
    ostrel::DialogMessenger().show({ostrel::texts::kBoardFailedText, reason, QMessageBox::Warning,
                                    ostrel::texts::programTitle()});
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    // Judged before the GUI starts: help, version and a wrong option need no display, and a
    // missing display must not turn a typo into a crash.
    const ostrel::CommandLine options = ostrel::parseCommandLine(rawArguments(argc, argv));
    if (options.help || options.version) {
        const QString text = options.help ? ostrel::commandLineHelp() : ostrel::versionText();
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "ostrel-terminal: %s\n\n%s", qPrintable(options.error),
                     ostrel::commandLineHelp().toLocal8Bit().constData());
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostrel-terminal"));
    QApplication::setApplicationVersion(QString::fromUtf8(buildconfig::kVersion));
    ostrel::installQtTranslation(QCoreApplication::applicationDirPath());

    // Lets Wayland desktops match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(buildconfig::kAppId));
    QApplication::setWindowIcon(programIcon());
    // One look on every desktop, so the fixed layout fits the same everywhere.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Made before the window, so the window, and the port with it, closes before the board goes.
    std::unique_ptr<ostrel::VirtualBoardProcess> board;
    if (options.virtualBoard) {
        board = startVirtualBoard();
        if (!board)
            return 1;
        // The port mapping reads this when the port is opened.
        qputenv("OSTREL_COM1", board->devicePath().toLocal8Bit());
        std::printf("ostrel-terminal: the virtual board is on %s as COM1\n",
                    qPrintable(board->devicePath()));
        std::fflush(stdout);
    }

    ostrel::Terminal terminal;
    terminal.show();
    return app.exec();
}
