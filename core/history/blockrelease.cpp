#include "core/history/blockrelease.h"

#include "core/history/receivespill.h"

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ostrel {

namespace {

// Gives the whole pages inside [data, data + bytes) back to the system now. Freed the ordinary
// way, hundreds of MiB go back when the allocator trims its heap, all under its one lock, and
// the window's thread waits on that lock for tens of milliseconds the next time it allocates.
void releasePages(const void *data, qsizetype bytes)
{
#ifdef __linux__
    static const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr from = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr to = (quintptr(data) + quintptr(bytes)) & ~(page - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// Only data that nothing else shares: a snapshot being saved or searched keeps its own.
void releaseUnshared(const ReceiveBlock &block)
{
    if (block.bytes.isDetached())
        releasePages(block.bytes.constData(), block.bytes.size());
    if (block.utf16.isDetached())
        releasePages(block.utf16.constData(), block.utf16.size() * qsizetype(sizeof(QChar)));
}

} // namespace

void releaseInBackground(std::vector<ReceiveBlock> blocks, std::shared_ptr<SpillFile> file,
                         TrimHeap trim)
{
    const bool holdsMemory =
        std::any_of(blocks.begin(), blocks.end(), [](const auto &b) { return b.heapBytes() > 0; });
    if (!holdsMemory && !file && trim == TrimHeap::No)
        return;
    std::thread([blocks = std::move(blocks), file = std::move(file), trim]() mutable {
        for (const ReceiveBlock &b : blocks)
            releaseUnshared(b);
        blocks.clear();
        blocks.shrink_to_fit();
        // Closing a large spill file frees its disk space, which can take a while too.
        file.reset();
#ifdef __GLIBC__
        // What the pages above left: the ends of each block, and the list of blocks.
        if (trim == TrimHeap::Yes)
            (void)malloc_trim(0);
#else
        Q_UNUSED(trim);
#endif
    }).detach();
}

} // namespace ostrel
