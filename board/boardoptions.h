#pragma once

#include "board/flood.h"

#include <QString>
#include <QStringList>

namespace ostrel::board {

// The command line of ostrel-board.
struct BoardOptions
{
    bool help = false;
    bool clock = false;
    FloodMode flood = FloodMode::Off;
    // Lines of numbers per second for the plot; 0 for none.
    int waveRate = 0;
};

// Reads the arguments after the program name.
[[nodiscard]] bool parseBoardOptions(const QStringList &arguments, BoardOptions *options,
                                     QString *error);

QString boardUsage();

} // namespace ostrel::board
