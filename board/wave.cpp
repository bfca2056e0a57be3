/*
 * Builds each text line from a running sample count; sine and ramp follow from that count alone,
 * noise from the seeded generator.
 */
#include "board/wave.h"

#include <cmath>

namespace ostrel::board {

WaveSource::WaveSource(unsigned seed)
    : m_random(seed)
{}

QByteArray WaveSource::nextLine()
{
    constexpr double kPi = 3.14159265358979323846;
    // Reducing the count first keeps the angle below one turn, so precision holds on long runs:
    // sample 110 becomes 10, giving sine=58.779.
    const double phase = 2 * kPi * double(m_sample % kSinePeriodSamples) / kSinePeriodSamples;
    const QByteArray line = "sine=" + QByteArray::number(100 * std::sin(phase), 'f', 3)
                            + ",ramp=" + QByteArray::number(m_sample % kRampSamples)
                            + ",noise=" + QByteArray::number(m_noise(m_random), 'f', 3) + "\r\n";
    ++m_sample;
    return line;
}

} // namespace ostrel::board
