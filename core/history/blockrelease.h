#pragma once

#include "core/history/receiveblock.h"

#include <memory>
#include <vector>

namespace ostrel {

class SpillFile;

// After a drop the heap keeps its free space for what comes next; after a clear it goes back.
enum class TrimHeap : bool { No, Yes };

// Frees blocks given up, and the spill file with them, on a thread of its own: giving hundreds
// of MiB back to the system takes tens of milliseconds, and the window goes on meanwhile. A
// snapshot that still shares some of their data or the file keeps its own.
void releaseInBackground(std::vector<ReceiveBlock> blocks, std::shared_ptr<SpillFile> file,
                         TrimHeap trim);

} // namespace ostrel
