#pragma once

#include "core/history/receiveblock.h"

#include <vector>

namespace ostrel {

// How far a drop goes on past its cut to the next line end, so that what stays begins a line
// and no tail of one reads as a line of data: whole blocks, then the head of the one after.
struct DropLineEnd
{
    bool found = false;
    size_t wholeBlocks = 0;
    qint64 units = 0;         // of the block after them
    qint64 receivedBytes = 0; // what all of it stood for as received
};

// The first line end (CR LF, LF or a lone CR) in the text blocks in memory from index from on,
// within reach bytes as received. Never the whole of the newest block, which stays.
DropLineEnd findDropLineEnd(const std::vector<ReceiveBlock> &blocks, size_t from, qint64 reach);

// The block gives up its first units: its data, its read times and its start move on.
void dropBlockHead(ReceiveBlock &block, qint64 units, bool growing);

} // namespace ostrel
