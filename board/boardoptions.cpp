/*
 * Turns the command line into a BoardOptions, reading from left to right and stopping at the first
 * argument it can't use, with the reason in error. An option given twice takes its last value. The
 * usage text that goes with these options is kept here too.
 */
#include "board/boardoptions.h"

#include "board/wave.h"

namespace ostrel::board {
namespace {

// Takes the exact lower-case words only. Off has no word of its own: it is what stays when --flood
// isn't given.
bool parseFloodMode(const QString &text, FloodMode *mode)
{
    if (text == QLatin1String("text")) {
        *mode = FloodMode::Text;
        return true;
    }
    if (text == QLatin1String("binary")) {
        *mode = FloodMode::Binary;
        return true;
    }
    return false;
}

// The caller passes only --wave or --wave=RATE, so an argument without the prefix is the bare
// option.
bool parseWaveRate(const QString &arg, int *rate, QString *error)
{
    const QString prefix = QStringLiteral("--wave=");
    if (!arg.startsWith(prefix)) {
        *rate = WaveSource::kDefaultRate;
        return true;
    }
    bool ok = false;
    const int parsed = arg.mid(prefix.size()).toInt(&ok);
    // An empty rate fails toInt, so "--wave=" is refused rather than given the default. 0 is
    // refused as well, since a waveRate of 0 means no wave.
    if (!ok || parsed < 1 || parsed > WaveSource::kMaxRate) {
        *error = QStringLiteral("--wave needs a rate of 1 to %1 lines per second")
                     .arg(WaveSource::kMaxRate);
        return false;
    }
    *rate = parsed;
    return true;
}

} // namespace

bool parseBoardOptions(const QStringList &arguments, BoardOptions *options, QString *error)
{
    // Filled in first and copied out at the end, so the caller's options stay as they were when an
    // argument is refused.
    BoardOptions parsed;
    const QString floodPrefix = QStringLiteral("--flood=");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Parsing goes on after this, so a bad argument later in the line still fails the
            // whole call.
            parsed.help = true;
        } else if (arg == QLatin1String("--clock")) {
            parsed.clock = true;
        } else if (arg == QLatin1String("--wave") || arg.startsWith(QLatin1String("--wave="))) {
            // The rate has to be attached: in "--wave 20" the wave gets the default rate, then 20
            // is refused as an unknown option.
            if (!parseWaveRate(arg, &parsed.waveRate, error))
                return false;
        } else if (arg == QLatin1String("--flood") || arg.startsWith(floodPrefix)) {
            QString mode;
            if (arg.startsWith(floodPrefix)) {
                mode = arg.mid(floodPrefix.size());
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken as the mode whatever it looks like, and ++i keeps the
                // loop from reading it again: "--flood --clock" fails with an unknown mode.
                mode = arguments.at(++i);
            } else {
                *error = QStringLiteral("--flood needs a mode: text or binary");
                return false;
            }
            if (!parseFloodMode(mode, &parsed.flood)) {
                *error = QStringLiteral("unknown flood mode \"%1\": use text or binary").arg(mode);
                return false;
            }
        } else {
            *error = QStringLiteral("unknown option \"%1\"").arg(arg);
            return false;
        }
    }
    *options = parsed;
    return true;
}

QString boardUsage()
{
    // The default and highest rate are written out here, while the parser takes them from
    // WaveSource: a change there has to be repeated in this text.
    return QStringLiteral(
        "Usage: ostrel-board [--clock] [--flood text|binary] [--wave[=RATE]]\n"
        "\n"
        "A virtual development board on a pseudo-terminal, for trying the terminal without\n"
        "hardware. Prints the device path of its port (e.g. /dev/pts/7) as the first line on\n"
        "standard output, greets with \"Ostrel virtual board ready\" and echoes every byte it\n"
        "receives. 16 digits in a row (yyyymmddhhmmss + weekday 01..07) set its clock.\n"
        "Runs until Ctrl+C or SIGTERM.\n"
        "\n"
        "  --clock               send the board's clock once a second as a line,\n"
        "                        e.g. \"2011-03-06 09:05:03 周日\"\n"
        "  --flood text|binary   send numbered text lines or random bytes as fast as the\n"
        "                        port takes them (still echoes)\n"
        "  --wave[=RATE]         send RATE lines a second (default 50, at most 10000) of three\n"
        "                        series for the terminal's plot: a sine, a ramp and noise,\n"
        "                        e.g. \"sine=58.779,ramp=7,noise=-3.214\"\n"
        "  -h, --help            show this help\n");
}

} // namespace ostrel::board
