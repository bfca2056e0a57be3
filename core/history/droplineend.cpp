#include "core/history/droplineend.h"

#include <algorithm>

namespace ostrel {

namespace {

bool holdsLines(const ReceiveBlock &b)
{
    return b.where == BlockWhere::Memory && !b.isNotice() && b.kind != BlockKind::Hex;
}

// Just past the first line end in units [0, limit), -1 when there is none.
template <typename Units> qint64 pastLineEnd(const Units &units, qint64 limit)
{
    for (qint64 i = 0; i < limit; ++i) {
        const char16_t unit = units(i);
        if (unit == u'\n')
            return i + 1;
        if (unit == u'\r')
            return i + 1 < units.length() && units(i + 1) == u'\n' ? i + 2 : i + 1;
    }
    return -1;
}

char16_t firstUnit(const ReceiveBlock &b)
{
    return b.visit([](const auto &units) { return units.length() > 0 ? units(0) : u'\0'; });
}

// Kept with as much room as before while the block may still grow, so appends never copy it.
template <typename Array> void dropFront(Array &data, qint64 units, bool growing)
{
    Array rest;
    rest.reserve(growing ? data.capacity() : data.size() - qsizetype(units));
    rest.append(data.sliced(qsizetype(units)));
    data = std::move(rest);
}

} // namespace

DropLineEnd findDropLineEnd(const std::vector<ReceiveBlock> &blocks, size_t from, qint64 reach)
{
    DropLineEnd end;
    for (size_t i = from; i < blocks.size() && holdsLines(blocks[i]); ++i) {
        const ReceiveBlock &b = blocks[i];
        const qint64 room = reach - end.receivedBytes;
        const qint64 past = b.visit(
            [&](const auto &units) { return pastLineEnd(units, std::min(room, units.length())); });
        if (past < 0) {
            end.receivedBytes += b.receivedBytes();
            ++end.wholeBlocks;
            continue;
        }
        const qint64 bytes =
            b.visit([&](const auto &units) { return units.receivedBytes(0, past); });
        if (bytes > room || (past == b.length() && i + 1 == blocks.size()))
            return DropLineEnd();
        end.found = true;
        end.receivedBytes += bytes;
        end.units = past;
        if (past < b.length())
            return end;
        // The line end closes its block: the next begins the kept content, unless it opens
        // with the LF of a CR LF that came in two reads.
        ++end.wholeBlocks;
        end.units = 0;
        const bool lfFollows = b.visit([&](const auto &units) { return units(past - 1) == u'\r'; })
                               && holdsLines(blocks[i + 1]) && blocks[i + 1].length() > 1
                               && firstUnit(blocks[i + 1]) == u'\n';
        if (lfFollows) {
            end.units = 1;
            end.receivedBytes += 1;
        }
        return end;
    }
    return DropLineEnd();
}

void dropBlockHead(ReceiveBlock &block, qint64 units, bool growing)
{
    const qint64 bytes = block.visit([&](const auto &all) { return all.receivedBytes(0, units); });
    if (block.kind == BlockKind::Utf16)
        dropFront(block.utf16, units, growing);
    else
        dropFront(block.bytes, units, growing);
    // The read that brought the first unit kept starts the times; the rest move with it.
    ReadTimes times;
    qint64 first = ReadTimes::kNone;
    bool started = false;
    ReadTimes::forEach(block.times.bytes(), [&](qint64 offset, qint64 msecs) {
        if (offset <= units) {
            first = msecs;
            return true;
        }
        if (!started)
            times.add(0, first);
        started = true;
        times.add(offset - units, msecs);
        return true;
    });
    if (!started)
        times.add(0, first);
    if (!growing)
        times.squeeze();
    block.times = std::move(times);
    block.start += units;
    if (block.received >= 0)
        block.received -= bytes;
}

} // namespace ostrel
