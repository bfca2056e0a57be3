/*
 * Sorts the command line into a CommandLine: Qt's own options are skipped, the program's own set a
 * flag, and whatever is left becomes an error text. parseCommandLine walks the list once and asks
 * qtOptionLength at each position how many entries to pass over. Parsing goes on after an error,
 * so a later --help is still recorded beside it. The two text functions return strings ending in a
 * newline and print nothing themselves.
 */
#include "app/commandline.h"

#include "core/buildconfig.h"

namespace ostrel {

namespace {

// The options QApplication takes for itself, on any platform, with one dash or two.
const QStringList kQtOptionsWithValue = {"platform",
                                         "platformpluginpath",
                                         "platformtheme",
                                         "plugin",
                                         "qwindowgeometry",
                                         "qwindowicon",
                                         "qwindowtitle",
                                         "session",
                                         "display",
                                         "geometry",
                                         "title",
                                         "icon",
                                         "name",
                                         "style",
                                         "stylesheet",
                                         "qmljsdebugger",
                                         "dialogs",
                                         "fontengine"};
const QStringList kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// How many arguments from at are Qt's own: 0 when the one at `at` is not.
int qtOptionLength(const QStringList &arguments, qsizetype at)
{
    QString name = arguments.at(at);
    if (!name.startsWith(QLatin1Char('-')))
        return 0;
    // One or two dashes come off, so -style and --style compare alike; a lone - or -- leaves an
    // empty name, which neither list holds.
    name.remove(0, name.startsWith(QLatin1String("--")) ? 2 : 1);
    if (kQtFlags.contains(name))
        return 1;
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    // With its value attached, -style=fusion is one argument; for a name outside the list, such as
    // --foo=1, the answer is 0 and the caller reports it.
    if (equals > 0)
        return kQtOptionsWithValue.contains(name.left(equals)) ? 1 : 0;
    if (!kQtOptionsWithValue.contains(name))
        return 0;
    // The value is the next argument, whatever it looks like: -style --help counts as 2 and the
    // --help is swallowed. As the last argument the option has no value, which -1 tells the
    // caller.
    return at + 1 < arguments.size() ? 2 : -1;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        const int qtLength = qtOptionLength(arguments, i);
        if (qtLength > 0) {
            // The loop's own ++i takes the last step: for -style fusion at 0, i becomes 1 here and
            // 2 on the next turn.
            i += qtLength - 1;
        } else if (qtLength < 0) {
            // The first error is the one kept.
            if (parsed.error.isEmpty())
                parsed.error = QStringLiteral("option \"%1\" needs a value").arg(arg);
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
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
