#pragma once

#include <QByteArray>

#include <random>

namespace ostrel::board {

// Lines of numbers for the terminal's plot: a sine, a ramp and noise, one line per sample,
// e.g. "sine=58.779,ramp=7,noise=-3.214".
class WaveSource
{
public:
    static constexpr int kDefaultRate = 50; // lines per second
    static constexpr int kMaxRate = 10'000; // beyond this a 9600 baud line can't keep up anyway
    static constexpr int kSinePeriodSamples = 100;
    static constexpr int kRampSamples = 200;

    explicit WaveSource(unsigned seed = std::random_device{}());

    QByteArray nextLine();
    quint64 samplesSent() const { return m_sample; }

private:
    quint64 m_sample = 0;
    std::mt19937 m_random;
    std::uniform_real_distribution<double> m_noise{-10.0, 10.0};
};

} // namespace ostrel::board
