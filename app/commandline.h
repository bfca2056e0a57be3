#pragma once

#include <QString>
#include <QStringList>

namespace ostrel {

// What the program was asked for on its command line. It takes no other options: the window is
// the whole interface.
struct CommandLine
{
    bool help = false;
    bool version = false;
    bool virtualBoard = false;
    QString error; // not empty: the arguments can't be used, and this says why
};

// Reads the arguments after the program's name. Qt's own options (-platform, -style and the
// like) are passed over, so the whole line is judged before the GUI starts.
CommandLine parseCommandLine(const QStringList &arguments);

QString commandLineHelp();
QString versionText();

} // namespace ostrel
