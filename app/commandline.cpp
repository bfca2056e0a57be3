#include "app/commandline.h"

#include "core/buildconfig.h"

namespace ostrel {

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine parsed;
    for (const QString &arg : arguments) {
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            parsed.help = true;
        } else if (arg == QLatin1String("--version") || arg == QLatin1String("-v")) {
            parsed.version = true;
        } else if (arg == QLatin1String("--virtual-board")) {
            parsed.virtualBoard = true;
        } else if (parsed.error.isEmpty()) {
            parsed.error = arg.startsWith(QLatin1Char('-'))
                               ? QStringLiteral("unknown option \"%1\"").arg(arg)
                               : QStringLiteral("unexpected argument \"%1\"").arg(arg);
        }
    }
    return parsed;
}

QString commandLineHelp()
{
    return QStringLiteral(
        "Usage: ostrel-terminal [--virtual-board]\n"
        "\n"
        "A serial terminal for the Ostrel development boards. Pick the port and its settings in\n"
        "the window and click 打开串口. OSTREL_COMn=/dev/... makes port number n that device.\n"
        "\n"
        "  --virtual-board   start the virtual board ostrel-board (beside this program or on\n"
        "                    PATH), make COM1 its port, and stop it when the window closes\n"
        "  -h, --help        show this help\n"
        "  -v, --version     show the version\n");
}

QString versionText()
{
    return QStringLiteral("ostrel-terminal %1\n").arg(QLatin1String(buildconfig::kVersion));
}

} // namespace ostrel
