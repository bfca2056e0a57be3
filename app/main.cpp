#include "app/terminal.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostrel-terminal"));
    // Lets Wayland desktops match the window to its desktop entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.quenlar.OstrelTerminal"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ostrel-terminal.svg")));
    // One look on every desktop, so the fixed layout fits the same everywhere.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    ostrel::Terminal terminal;
    terminal.show();
    return app.exec();
}
