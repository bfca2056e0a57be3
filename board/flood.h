#pragma once

#include <QByteArray>

#include <random>

namespace ostrel::board {

enum class FloodMode { Off, Text, Binary };

// Endless demo data for the receive box: numbered text lines, or random bytes.
class FloodSource
{
public:
    explicit FloodSource(FloodMode mode, unsigned seed = std::random_device{}());

    // The next piece of the stream, about `bytes` long. Text comes in whole lines, so anything
    // the board sends between two pieces lands between lines.
    QByteArray next(int bytes);

    FloodMode mode() const { return m_mode; }

private:
    QByteArray nextLine();

    FloodMode m_mode = FloodMode::Off;
    quint64 m_lineNumber = 0;
    std::mt19937 m_random;
};

} // namespace ostrel::board
