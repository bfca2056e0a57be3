#pragma once

#include <QtGlobal>

#include <deque>
#include <vector>

namespace ostrel {

// A row of the receive box's layout by where it starts and its number.
struct RowPlace
{
    qint64 start = 0;
    qint64 index = 0;
};

// Where every kEvery-th row of the layout starts, so that any row is found by laying out fewer
// than that many. A checkpoint's row number is i * kEvery plus a lag kept per run of
// checkpoints: when content before them is replaced, the rows after it move by whatever number
// of rows it took, and only where the run starts is that written down.
class RowCheckpoints
{
public:
    static constexpr qint64 kEvery = 32;

    void reset();
    size_t count() const { return m_starts.size(); }
    qint64 start(size_t i) const { return m_starts[i]; }
    RowPlace at(size_t i) const { return RowPlace{m_starts[i], qint64(i) * kEvery + lagAt(i)}; }
    RowPlace last() const { return at(count() - 1); }
    // The last checkpoint at or before row index.
    RowPlace beforeRow(qint64 index) const;
    // The last checkpoint that starts at or before position, the first when none does.
    size_t beforePosition(qint64 position) const;
    // The first checkpoint that starts at or after position; count() when none does.
    size_t fromPosition(qint64 position) const;
    // The row that the next checkpoint pushed stands for.
    qint64 nextIndex() const { return qint64(count()) * kEvery + m_lags.back().lag; }
    void push(qint64 start) { m_starts.push_back(start); }
    void setLastStart(qint64 start) { m_starts.back() = start; }
    // Forgets all after the first count.
    void keep(size_t count);
    // The checkpoints [at, tail) give way to fresh, which follow on from the one before at;
    // those from tail on start moveStart units and moveIndex rows later.
    void splice(size_t at, const std::vector<qint64> &fresh, size_t tail, qint64 moveStart,
                qint64 moveIndex);

    qint64 heapBytes() const;

private:
    struct Lag
    {
        size_t from = 0; // the first checkpoint of the run
        qint64 lag = 0;
    };
    qint64 lagAt(size_t i) const;

    // In chunks, not one block: a block grown by doubling to tens of MiB would, at each growth,
    // hold the old copy and the new at once, and keep up to half of itself unused.
    std::deque<qint64> m_starts{0};
    std::vector<Lag> m_lags{Lag{}};
};

} // namespace ostrel
