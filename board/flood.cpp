/*
 * Produces text lines or random bytes a piece at a time; the line count and the random generator
 * carry on from one piece to the next.
 */
#include "board/flood.h"

namespace ostrel::board {

FloodSource::FloodSource(FloodMode mode, unsigned seed)
    : m_mode(mode)
    , m_random(seed)
{}

QByteArray FloodSource::next(int bytes)
{
    QByteArray piece;
    switch (m_mode) {
    case FloodMode::Off:
        break;
    case FloodMode::Text:
        // Whole lines may overshoot the size asked for: at 89 bytes a line, 4096 gives 47 lines,
        // 4183 bytes.
        do {
            piece += nextLine();
        } while (piece.size() < bytes);
        break;
    case FloodMode::Binary:
        piece.resize(bytes);
        for (char &b : piece)
            b = char(m_random() & 0xFF);
        break;
    }
    return piece;
}

QByteArray FloodSource::nextLine()
{
    ++m_lineNumber;
    // The line number shows at a glance whether the receive box lost anything.
    return QByteArray("flood ") + QByteArray::number(m_lineNumber).rightJustified(10, '0')
           + " The quick brown fox jumps over the lazy dog ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";
}

} // namespace ostrel::board
